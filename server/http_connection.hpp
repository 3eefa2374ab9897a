#pragma once
// An HTTP connection, plain or TLS: reads requests, applies the hooks, answers routes and static
// files, and hands a WebSocket upgrade over to a WsConnection on the same loop. Every wait has a
// deadline (ConnectionDeadlines), so no connection holds its slot while doing nothing.
#include <chrono>
#include <memory>
#include <optional>

#include <spdlog/spdlog.h>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "server/bad_request.hpp"
#include "server/http_types.hpp"
#include "server/server_context.hpp"
#include "server/worker_pool.hpp"
#include "server/ws_connection.hpp"

namespace http_limits {
constexpr auto kWriteTimeout = std::chrono::milliseconds(50000);
// After the last answer: how long the peer's remaining bytes are read and dropped, so the close
// does not reset the connection before the peer has read the answer.
constexpr auto kLinger = std::chrono::seconds(2);
constexpr std::size_t kReadChunk = 4096;
constexpr std::uint32_t kMaxBody = 1024 * 1024;
}  // namespace http_limits

template <class Stream>
inline constexpr bool kIsTlsStream = false;
template <class Next>
inline constexpr bool kIsTlsStream<beast::ssl_stream<Next>> = true;

template <class Stream>
class HttpConnection final : public Connection, public std::enable_shared_from_this<HttpConnection<Stream>> {
public:
    HttpConnection(Stream&& stream, ServerContext& ctx, Worker& worker, PeerInfo peer) :
        Connection(worker),
        stream_(std::move(stream)),
        ctx_(ctx),
        peer_(std::move(peer))
    {
    }

    void run()
    {
        if constexpr (kIsTlsStream<Stream>) {
            // A client that stalls or talks nonsense during the handshake loses only its own connection.
            beast::get_lowest_layer(stream_).expires_after(ctx_.deadlines.tlsHandshake);
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec)
                                            self->readRequest();
                                    });
        } else {
            readRequest();
        }
    }

    void abort() override
    {
        beast::error_code ec;
        beast::get_lowest_layer(stream_).socket().close(ec);
    }

private:
    // Between requests: the next one's first byte has to come within the keep-alive time.
    void awaitNextRequest()
    {
        if (buffer_.size() != 0) {
            readRequest();  // pipelined: it is already here
            return;
        }
        beast::get_lowest_layer(stream_).expires_after(ctx_.deadlines.keepAliveIdle);
        stream_.async_read_some(buffer_.prepare(http_limits::kReadChunk),
                                [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                    if (ec)
                                        return;  // idle too long, or closed
                                    self->buffer_.commit(n);
                                    self->ctx_.stats.recv.add(n);
                                    self->readRequest();
                                });
    }

    // The whole request, head and body, within the request deadline.
    void readRequest()
    {
        parser_.emplace();
        parser_->body_limit(http_limits::kMaxBody);
        request_ = {};
        beast::get_lowest_layer(stream_).expires_after(ctx_.deadlines.requestHead);
        http::async_read(
            stream_, buffer_, *parser_,
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(beast::error_code ec, std::size_t bytes)
    {
        ctx_.stats.recv.add(bytes);
        if (ec) {
            if (const auto status = badRequestStatus(ec))
                answerBadRequest(*status, ec);
            return;  // otherwise closed or timed out: nobody to answer
        }
        ctx_.stats.request.add(1);
        request_ = parser_->release();
        if (!ctx_.http->acceptHeaders(request_, peer_))
            return;
        response_ = {};
        if (!websocket::is_upgrade(request_)) {
            ctx_.http->respond(request_, response_, peer_);
        } else if (ctx_.http->acceptUpgrade(request_, response_, peer_)) {
            handOverCount();
            std::make_shared<WsConnection<Stream>>(std::move(stream_), ctx_, worker(), peer_)->run(std::move(request_));
            return;
        }
        ctx_.http->logAnswer(request_, response_, peer_);
        send();
    }

    void answerBadRequest(http::status status, const beast::error_code& ec)
    {
        buildBadRequest(status, response_);
        spdlog::warn("[{}:{}] bad request ({}) => [{} {}]", peer_.ip, peer_.port, ec.message(), response_.result_int(),
                     std::string(response_.reason()));
        send();
    }

    void send()
    {
        beast::get_lowest_layer(stream_).expires_after(http_limits::kWriteTimeout);
        http::async_write(stream_, response_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
            self->onWrite(ec, n);
        });
    }

    void onWrite(beast::error_code ec, std::size_t bytes)
    {
        ctx_.stats.send.add(bytes);
        if (ec)
            return;
        if (!response_.keep_alive()) {
            finish();
            return;
        }
        awaitNextRequest();
    }

    void finish()
    {
        if constexpr (kIsTlsStream<Stream>) {
            // close_notify first, so the client sees a clean end; a client that never answers it
            // holds the slot no longer than the linger time.
            beast::get_lowest_layer(stream_).expires_after(http_limits::kLinger);
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) { self->shutdownSend(); });
        } else {
            shutdownSend();
        }
    }

    void shutdownSend()
    {
        auto& tcp = beast::get_lowest_layer(stream_);
        beast::error_code ignored;
        tcp.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
        tcp.expires_after(http_limits::kLinger);
        buffer_.consume(buffer_.size());
        drain();
    }

    // Reads and drops until the peer closes or the linger time is over; the socket closes with the
    // connection.
    void drain()
    {
        beast::get_lowest_layer(stream_).async_read_some(
            buffer_.prepare(http_limits::kReadChunk),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (!ec)
                    self->drain();
            });
    }

    Stream stream_;
    ServerContext& ctx_;
    PeerInfo peer_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    HttpRequest request_;
    HttpResponse response_;
};
