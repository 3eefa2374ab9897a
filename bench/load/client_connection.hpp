#pragma once
// One benchmark connection on one io_context: opens (connect, handshake, optional login), then
// either runs a closed loop of request and reply or asks once. All calls come from its loop's thread.
#include <chrono>
#include <string>

#include <boost/asio/bind_allocator.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench/load/handler_memory.hpp"
#include "bench/load/latency_histogram.hpp"
#include "bench/load/load_options.hpp"

using BenchClock = std::chrono::steady_clock;

// Replies are recorded only for requests sent and answered inside [start, end].
struct MeasureWindow {
    BenchClock::time_point start;
    BenchClock::time_point end;
};

class ClientConnection {
public:
    ClientConnection(boost::asio::io_context& loop, const LoadOptions& options,
                     const boost::asio::ip::tcp::endpoint& server);

    void open();
    void runLoop(const MeasureWindow& window, LatencyHistogram& latencies);
    void askOnce();
    void close();
    // Ends every pending operation at once; they complete with errors.
    void abort();

    bool ok() const { return error_.empty(); }
    bool answered() const { return answered_; }
    const std::string& error() const { return error_; }
    std::size_t replyBytes() const { return replyBytes_; }
    // The reply to askOnce, for checking what the server answers.
    const std::string& reply() const { return reply_; }

private:
    void onConnected();
    void login();
    void sendNext();
    void onReply();
    void fail(const char* step, const boost::beast::error_code& ec);
    void fail(const std::string& problem);

    template <class Handler>
    auto withOwnMemory(Handler handler)
    {
        return boost::asio::bind_allocator(HandlerAllocator<char>(memory_), std::move(handler));
    }

    const LoadOptions& options_;
    boost::asio::ip::tcp::endpoint server_;
    // The concrete executor, unlike any_io_executor, passes the handler's allocator on to
    // the completions it queues.
    boost::beast::websocket::stream<
        boost::beast::basic_stream<boost::asio::ip::tcp, boost::asio::io_context::executor_type>>
        ws_;
    boost::beast::flat_buffer buffer_;
    HandlerMemory memory_;
    std::string loginRequest_;
    const MeasureWindow* window_ = nullptr;
    LatencyHistogram* latencies_ = nullptr;
    BenchClock::time_point sentAt_;
    std::size_t replyBytes_ = 0;
    std::string reply_;
    bool answered_ = false;
    std::string error_;
};
