#pragma once
// A WebSocket connection: reads frames and hands them to its session, and sends the session's
// replies and events in order. It is the session's Channel, so sends may come from any thread.
// However it ends (refused message, peer close, ping or write time-out, no login in time, failed
// write, shutdown), `end` runs once and releases the socket, the session and the slot.
#include <atomic>
#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/spdlog.h>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket.hpp>

#include "protocol/channel.hpp"
#include "server/http_types.hpp"
#include "server/server_context.hpp"
#include "server/worker_pool.hpp"
#include "session/session_work.hpp"

namespace websocket = boost::beast::websocket;

namespace ws_limits {
constexpr auto kWriteTimeout = std::chrono::milliseconds(50000);
constexpr auto kCloseTimeout = std::chrono::seconds(5);
constexpr std::size_t kMaxMessage = 4 * 1024 * 1024;
// Frames waiting for a slow reader; past this a send is refused, so nothing grows without bound.
constexpr std::size_t kMaxPendingBytes = 16 * 1024 * 1024;
constexpr std::size_t kSpareBuffers = 4;
}  // namespace ws_limits

template <class Stream>
class WsConnection final : public Channel,
                           public Connection,
                           public std::enable_shared_from_this<WsConnection<Stream>> {
public:
    WsConnection(Stream&& stream, ServerContext& ctx, Worker& worker, PeerInfo peer) :
        Connection(worker, Count::Adopt),
        ws_(std::move(stream)),
        ctx_(ctx),
        peer_(std::move(peer)),
        writeTimer_(worker.loop()),
        loginTimer_(worker.loop())
    {
    }

    void run(HttpRequest request)
    {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = ws_limits::kCloseTimeout;
        // With keep-alive pings a ping goes out after half of this without traffic.
        timeout.idle_timeout = ctx_.deadlines.webSocketIdle;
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
        bool startWriting = false;
        {
            // One outbox for every thread keeps frames in the order the sends happened.
            std::lock_guard lock(outboxMutex_);
            if (pendingBytes_ + text.size() > ws_limits::kMaxPendingBytes)
                return false;
            pendingBytes_ += text.size();
            std::string frame;
            if (!spare_.empty()) {
                frame = std::move(spare_.back());
                spare_.pop_back();
            }
            frame.assign(text);
            outbox_.push_back(std::move(frame));
            startWriting = !flushing_;
            flushing_ = true;
        }
        if (startWriting) {
            if (worker().loop().get_executor().running_in_this_thread())
                writeNext();
            else
                boost::asio::post(worker().loop(), [self = this->shared_from_this()] { self->writeNext(); });
        }
        return true;
    }

    bool isOpen() const override { return open_.load(std::memory_order_acquire); }

    void close() override
    {
        boost::asio::post(worker().loop(), [self = this->shared_from_this()] { self->closeOnLoop(); });
    }

    boost::asio::io_context& loop() override { return worker().loop(); }

    void abort() override { end(); }

private:
    void onAccept(beast::error_code ec)
    {
        if (ec) {
            end();  // the upgrade failed: never a session
            return;
        }
        open_.store(true, std::memory_order_release);
        ctx_.sessionCount.fetch_add(1, std::memory_order_relaxed);
        sessionOpened_ = true;
        session_ = std::make_shared<SessionWork>(ctx_.cfg, std::static_pointer_cast<Channel>(this->shared_from_this()),
                                                 peer_.ip + ":" + std::to_string(peer_.port));
        armLoginDeadline();
        read();
    }

    // A socket that never logs in would hold its slot for as long as it answers pings.
    void armLoginDeadline()
    {
        awaitingLogin_ = true;
        loginTimer_.expires_after(ctx_.deadlines.login);
        loginTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            if (ec || self->ended_ || !self->session_ || self->session_->loggedIn())
                return;
            spdlog::info("[{}:{}] closed: no login within {} ms", self->peer_.ip, self->peer_.port,
                         self->ctx_.deadlines.login.count());
            self->closeOnLoop();
        });
    }

    void read()
    {
        ws_.async_read(buffer_,
                       [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onRead(ec, n); });
    }

    void onRead(beast::error_code ec, std::size_t bytes)
    {
        if (ec) {
            end();  // peer close, ping time-out, or the socket closed by `end` itself
            return;
        }
        ctx_.stats.recv.add(bytes);
        const auto data = buffer_.cdata();
        const std::string_view text(static_cast<const char*>(data.data()), data.size());
        // Hold the session for the call: a close during dispatch must not free it underneath.
        const std::shared_ptr<SessionWork> session = session_;
        const bool keep = session && session->dispatch(text, ws_.got_text());
        buffer_.consume(buffer_.size());
        if (awaitingLogin_ && session && session->loggedIn()) {
            awaitingLogin_ = false;
            loginTimer_.cancel();
        }
        if (!keep) {
            closeOnLoop();
            return;
        }
        read();
    }

    // Runs on the loop: takes the next frame of the outbox, or ends the write chain.
    void writeNext()
    {
        {
            std::lock_guard lock(outboxMutex_);
            if (ended_) {
                outbox_.clear();
                flushing_ = false;
                return;
            }
            if (outbox_.empty()) {
                flushing_ = false;
                if (closeAfterWrites_)
                    startClose();
                return;
            }
            current_ = std::move(outbox_.front());
            outbox_.pop_front();
        }
        writing_ = true;
        writeStartedAt_ = std::chrono::steady_clock::now();
        if (!timerArmed_)
            armWriteTimer(writeStartedAt_ + ws_limits::kWriteTimeout);
        ws_.text(true);
        ws_.async_write(
            boost::asio::buffer(current_),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) { self->onWrite(ec, n); });
    }

    // One timer watches every write instead of one armed and cancelled per frame: on expiry it
    // looks at the write in progress and waits again for that write's own deadline.
    void armWriteTimer(std::chrono::steady_clock::time_point deadline)
    {
        timerArmed_ = true;
        writeTimer_.expires_at(deadline);
        writeTimer_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
            self->timerArmed_ = false;
            if (ec || !self->writing_)
                return;
            const auto deadline = self->writeStartedAt_ + ws_limits::kWriteTimeout;
            if (std::chrono::steady_clock::now() < deadline) {
                self->armWriteTimer(deadline);
                return;
            }
            spdlog::error("[{}:{}] write time-out", self->peer_.ip, self->peer_.port);
            self->end();
        });
    }

    void onWrite(beast::error_code ec, std::size_t bytes)
    {
        writing_ = false;
        {
            std::lock_guard lock(outboxMutex_);
            pendingBytes_ -= current_.size();
            current_.clear();
            if (spare_.size() < ws_limits::kSpareBuffers)
                spare_.push_back(std::move(current_));
            current_ = std::string();
        }
        if (ec) {
            end();
            return;
        }
        ctx_.stats.send.add(bytes);
        writeNext();
    }

    void closeOnLoop()
    {
        if (!open_.exchange(false, std::memory_order_acq_rel))
            return;
        bool flushing;
        {
            // Frames already queued (none after a refused message) still go out before the close frame.
            std::lock_guard lock(outboxMutex_);
            flushing = flushing_;
            closeAfterWrites_ = flushing;
        }
        if (!flushing)
            startClose();
    }

    // The close handshake is bounded by kCloseTimeout; whatever its outcome, the connection ends.
    void startClose()
    {
        ws_.async_close(websocket::close_code::policy_error,
                        [self = this->shared_from_this()](beast::error_code) { self->end(); });
    }

    // The one end of every connection, on its loop: the socket closes (pending operations finish
    // with an error and call here again, which does nothing), the session goes and with it the
    // readers and UDP sockets it holds, and the slot is free for the next connection.
    void end()
    {
        if (ended_)
            return;
        ended_ = true;
        open_.store(false, std::memory_order_release);
        beast::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
        writeTimer_.cancel();
        loginTimer_.cancel();
        {
            std::lock_guard lock(outboxMutex_);
            outbox_.clear();
        }
        if (sessionOpened_) {
            sessionOpened_ = false;
            ctx_.sessionCount.fetch_sub(1, std::memory_order_relaxed);
        }
        // The session holds this connection as its channel: dropping it here breaks that cycle.
        session_.reset();
        releaseSlot();
    }

    // No permessage-deflate: the service never offers it, and without the compression code the
    // connection templates compile a fifth quicker.
    websocket::stream<Stream, false> ws_;
    ServerContext& ctx_;
    PeerInfo peer_;
    HttpRequest request_;
    beast::flat_buffer buffer_;
    boost::asio::steady_timer writeTimer_;
    boost::asio::steady_timer loginTimer_;
    std::mutex outboxMutex_;
    std::deque<std::string> outbox_;  // guarded by outboxMutex_
    std::vector<std::string> spare_;  // guarded: buffers of sent frames, reused
    std::size_t pendingBytes_ = 0;    // guarded
    bool flushing_ = false;           // guarded: a write chain runs or is posted
    std::string current_;             // the frame being written (loop thread)
    bool writing_ = false;
    bool timerArmed_ = false;
    std::chrono::steady_clock::time_point writeStartedAt_{};
    bool closeAfterWrites_ = false;
    bool sessionOpened_ = false;
    bool awaitingLogin_ = false;
    bool ended_ = false;
    std::atomic<bool> open_{false};
    std::shared_ptr<SessionWork> session_;
};
