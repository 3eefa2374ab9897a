#pragma once
// An HTTP connection, plain or TLS: reads requests, applies the hooks, answers routes and static
// files, and hands a WebSocket upgrade over to a WsConnection on the same loop.
#include <chrono>
#include <memory>
#include <optional>

#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/http_types.hpp"
#include "server/server_context.hpp"
#include "server/worker_pool.hpp"
#include "server/ws_connection.hpp"

namespace http_limits {
constexpr auto kWriteTimeout = std::chrono::milliseconds(50000);
// A client that stalls or talks nonsense during the TLS handshake loses only its own connection.
constexpr auto kHandshakeTimeout = std::chrono::milliseconds(50000);
constexpr auto kKeepAliveTimeout = std::chrono::seconds(75);
constexpr std::uint32_t kMaxBody = 1024 * 1024;
}  // namespace http_limits

template <class Stream>
inline constexpr bool kIsTlsStream = false;
template <class Next>
inline constexpr bool kIsTlsStream<beast::ssl_stream<Next>> = true;

template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream&& stream, ServerContext& ctx, Worker& worker, PeerInfo peer)
        : Connection(worker), stream_(std::move(stream)), ctx_(ctx), peer_(std::move(peer))
    {
    }

    void run()
    {
        if constexpr (kIsTlsStream<Stream>) {
            beast::get_lowest_layer(stream_).expires_after(http_limits::kHandshakeTimeout);
            stream_.async_handshake(boost::asio::ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                if (!ec)
                    self->read();
            });
        } else {
            read();
        }
    }

    void abort() override
    {
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().close(ec);
    }

private:
    void read()
    {
        parser_.emplace();
        parser_->body_limit(http_limits::kMaxBody);
        request_ = {};
        beast::get_lowest_layer(stream_).expires_after(http_limits::kKeepAliveTimeout);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(beast::error_code ec, std::size_t bytes)
    {
        ctx_.stats.recv.fetch_add(bytes, std::memory_order_relaxed);
        if (ec)
            return;  // closed, timed out, or a malformed request (a 400, which is dropped unanswered)
        ctx_.stats.request.fetch_add(1, std::memory_order_relaxed);
        request_ = parser_->release();
        if (!ctx_.http->acceptHeaders(request_, peer_))
            return;
        if (websocket::is_upgrade(request_)) {
            handOverCount();
            std::make_shared<WsConnection<Stream>>(std::move(stream_), ctx_, worker(), peer_)->run(std::move(request_));
            return;
        }
        response_ = {};
        ctx_.http->respond(request_, response_);
        if (!ctx_.http->beforeSend(request_, response_, peer_))
            return;
        beast::get_lowest_layer(stream_).expires_after(http_limits::kWriteTimeout);
        http::async_write(stream_, response_,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onWrite(ec, n); });
    }

    void onWrite(beast::error_code ec, std::size_t bytes)
    {
        ctx_.stats.send.fetch_add(bytes, std::memory_order_relaxed);
        if (ec)
            return;
        if (!response_.keep_alive()) {
            finish();
            return;
        }
        read();
    }

    void finish()
    {
        if constexpr (kIsTlsStream<Stream>) {
            // close_notify first, so the client sees a clean end; still under the write time-out.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->shutdownSend(); });
        } else {
            shutdownSend();
        }
    }

    void shutdownSend()
    {
        beast::error_code ignored;
        beast::get_lowest_layer(stream_).socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    }

    Stream stream_;
    ServerContext& ctx_;
    PeerInfo peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    HttpResponse response_;
};
