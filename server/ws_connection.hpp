#pragma once
// A WebSocket connection: reads frames and hands them to its session, and sends the session's
// replies and events in order. It is the session's Channel, so sends may come from any thread.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>
#include <spdlog/spdlog.h>

#include "server/http_types.hpp"
#include "server/server_context.hpp"
#include "server/worker_pool.hpp"
#include "session/envelope/channel.hpp"
#include "session/session_work.hpp"

namespace websocket = boost::beast::websocket;

namespace ws_limits {
constexpr auto kWriteTimeout = std::chrono::milliseconds(50000);
// Half of the idle time-out: a ping goes out after 10 s without traffic.
constexpr auto kIdleTimeout = std::chrono::milliseconds(20000);
constexpr auto kCloseTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;
// Frames waiting for a slow reader; past this a send is refused, so nothing grows without bound.
constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;
constexpr std::size_t kSpareBuffers = 4;
}  // namespace ws_limits

template <class Stream>
class WsConnection final : public Channel, public Connection, public std::enable_shared_from_this<WsConnection<Stream>> {
public:
    WsConnection(Stream&& stream, ServerContext& ctx, Worker& worker, PeerInfo peer)
        : Connection(worker), ws_(std::move(stream)), ctx_(ctx), peer_(std::move(peer)), writeTimer_(worker.loop())
    {
    }

    void run(HttpRequest request)
    {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = ws_limits::kCloseTimeout;
        timeout.idle_timeout = ws_limits::kIdleTimeout;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.read_message_max(ws_limits::kMaxMessage);
        request_ = std::move(request);
        ws_.set_option(websocket::stream_base::decorator([this](websocket::response_type& res) {
            res.set(http::field::server, "vorodor");
            if (ctx_.http->settings().cors)
                ctx_.http->addCorsHeaders(request_, res);
        }));
        ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) { self->onAccept(ec); });
    }

    bool sendText(std::string_view text) override
    {
        if (!open_.load(std::memory_order_acquire))
            return false;
        const std::size_t pending = pendingBytes_.fetch_add(text.size(), std::memory_order_relaxed);
        if (pending + text.size() > ws_limits::kMaxPendingBytes) {
            pendingBytes_.fetch_sub(text.size(), std::memory_order_relaxed);
            return false;
        }
        if (worker().loop().get_executor().running_in_this_thread()) {
            enqueue(text);
        } else {
            boost::asio::post(worker().loop(), [self = this->shared_from_this(), copy = std::string(text)] {
                self->enqueue(copy);
            });
        }
        return true;
    }

    bool isOpen() const override { return open_.load(std::memory_order_acquire); }

    void close() override
    {
        boost::asio::post(worker().loop(), [self = this->shared_from_this()] { self->closeOnLoop(); });
    }

    boost::asio::io_context& loop() override { return worker().loop(); }

    void abort() override
    {
        open_.store(false, std::memory_order_release);
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        writeTimer_.cancel();
        ended();
    }

private:
    void onAccept(beast::error_code ec)
    {
        if (ec)
            return;  // the upgrade failed: never a session
        open_.store(true, std::memory_order_release);
        ctx_.sessionCount.fetch_add(1, std::memory_order_relaxed);
        sessionOpened_ = true;
        session_ = std::make_shared<SessionWork>(ctx_.cfg, std::static_pointer_cast<Channel>(this->shared_from_this()));
        read();
    }

    void read()
    {
        ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(beast::error_code ec, std::size_t bytes)
    {
        if (ec) {
            ended();
            return;
        }
        ctx_.stats.recv.fetch_add(bytes, std::memory_order_relaxed);
        const auto data = buffer_.cdata();
        const std::string_view text(static_cast<const char*>(data.data()), data.size());
        // Hold the session for the call: a close during dispatch must not free it underneath.
        const std::shared_ptr<SessionWork> session = session_;
        const bool keep = session && session->dispatch(text, ws_.got_text());
        buffer_.consume(buffer_.size());
        if (!keep) {
            closeOnLoop();
            return;
        }
        read();
    }

    void enqueue(std::string_view text)
    {
        if (!open_.load(std::memory_order_acquire)) {
            pendingBytes_.fetch_sub(text.size(), std::memory_order_relaxed);
            return;
        }
        std::string frame;
        if (!spare_.empty()) {
            frame = std::move(spare_.back());
            spare_.pop_back();
        }
        frame.assign(text);
        queue_.push_back(std::move(frame));
        if (!writing_)
            writeNext();
    }

    void writeNext()
    {
        writing_ = true;
        ws_.text(true);
        writeTimer_.expires_after(ws_limits::kWriteTimeout);
        writeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (!ec) {
                spdlog::error("[{}:{}] write time-out", self->peer_.ip, self->peer_.port);
                self->abort();
            }
        });
        ws_.async_write(boost::asio::buffer(queue_.front()),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onWrite(ec, n); });
    }

    void onWrite(beast::error_code ec, std::size_t bytes)
    {
        writeTimer_.cancel();
        writing_ = false;
        if (queue_.empty())
            return;
        std::string done = std::move(queue_.front());
        queue_.pop_front();
        pendingBytes_.fetch_sub(done.size(), std::memory_order_relaxed);
        if (spare_.size() < ws_limits::kSpareBuffers) {
            done.clear();
            spare_.push_back(std::move(done));
        }
        if (ec) {
            abort();
            return;
        }
        ctx_.stats.send.fetch_add(bytes, std::memory_order_relaxed);
        if (!queue_.empty())
            writeNext();
        else if (closeAfterWrites_)
            startClose();
    }

    void closeOnLoop()
    {
        if (!open_.exchange(false, std::memory_order_acq_rel))
            return;
        // Frames already queued (none after a refused message) still go out before the close frame.
        if (writing_)
            closeAfterWrites_ = true;
        else
            startClose();
    }

    void startClose()
    {
        ws_.async_close(websocket::close_code::policy_error, [self = this->shared_from_this()](beast::error_code) {
            beast::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
        });
    }

    // The close callback: the session goes with the connection.
    void ended()
    {
        open_.store(false, std::memory_order_release);
        if (sessionOpened_) {
            sessionOpened_ = false;
            ctx_.sessionCount.fetch_sub(1, std::memory_order_relaxed);
        }
        session_.reset();
    }

    websocket::stream<Stream> ws_;
    ServerContext& ctx_;
    PeerInfo peer_;
    HttpRequest request_;
    beast::flat_buffer buffer_;
    boost::asio::steady_timer writeTimer_;
    std::deque<std::string> queue_;
    std::vector<std::string> spare_;
    bool writing_ = false;
    bool closeAfterWrites_ = false;
    bool sessionOpened_ = false;
    std::atomic<bool> open_{false};
    std::atomic<std::size_t> pendingBytes_{0};
    std::shared_ptr<SessionWork> session_;
};
