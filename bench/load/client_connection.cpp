/*
 * Drives one WebSocket client as a chain of callbacks: open() connects, shakes hands and may log
 * in, and after that runLoop() or askOnce() sends the configured message. Each handler starts the
 * next step, and the connection's part in a phase is over when a handler starts nothing more.
 * Errors end the chain in fail(), which keeps the text that ok() and error() report. Handlers
 * capture a bare this, so the object must stay in place while its loop runs them.
 */
#include "bench/load/client_connection.hpp"

#include <nlohmann/json.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Options are held by reference and must outlive the connection; the message is sent straight from
// them.
ClientConnection::ClientConnection(asio::io_context& loop, const LoadOptions& options,
                                   const asio::ip::tcp::endpoint& server) :
    options_(options),
    server_(server),
    ws_(loop.get_executor())
{
}

void ClientConnection::open()
{
    beast::get_lowest_layer(ws_).async_connect(server_, [this](beast::error_code ec) {
        if (ec)
            return fail("connect", ec);
        onConnected();
    });
}

void ClientConnection::onConnected()
{
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(asio::ip::tcp::no_delay(true), ignored);
    const std::string host = options_.host + ":" + std::to_string(server_.port());
    ws_.async_handshake(host, "/", [this](beast::error_code ec) {
        if (ec)
            return fail("handshake", ec);
        // The setting stays on the stream, so it covers every later write.
        ws_.text(true);
        if (options_.login)
            login();
    });
}

void ClientConnection::login()
{
    // Kept in a member because asio::buffer doesn't copy, and the text must last until the write
    // completes.
    loginRequest_ =
        nlohmann::json{{"ack", "login"}, {"code", 0}, {"user", options_.user}, {"pass", options_.pass}}.dump();
    ws_.async_write(asio::buffer(loginRequest_), [this](beast::error_code ec, std::size_t) {
        if (ec)
            return fail("login write", ec);
        ws_.async_read(buffer_, [this](beast::error_code e, std::size_t) {
            if (e)
                return fail("login read", e);
            // With exceptions off, malformed JSON gives a discarded value, which is not an object
            // and so counts as a refusal. A missing "err" reads as -1 and is refused too.
            const auto reply = nlohmann::json::parse(beast::buffers_to_string(buffer_.cdata()), nullptr, false);
            buffer_.consume(buffer_.size());
            if (!reply.is_object() || reply.value("err", -1) != 0)
                fail("login refused: " + reply.dump());
        });
    });
}

// Only the addresses are kept, so both arguments must outlive the phase. The histogram is updated
// without a lock and must belong to this loop's thread.
void ClientConnection::runLoop(const MeasureWindow& window, LatencyHistogram& latencies)
{
    window_ = &window;
    latencies_ = &latencies;
    sendNext();
}

// The hot loop: the request is a fixed buffer, the reply buffer keeps its capacity, and the
// operations live in the connection's own memory, so a round trip allocates nothing.
void ClientConnection::sendNext()
{
    sentAt_ = BenchClock::now();
    ws_.async_write(asio::buffer(options_.message), withOwnMemory([this](beast::error_code ec, std::size_t) {
                        if (ec)
                            return fail("write", ec);
                        ws_.async_read(buffer_, withOwnMemory([this](beast::error_code e, std::size_t) {
                                           if (e)
                                               return fail("read", e);
                                           onReply();
                                       }));
                    }));
}

void ClientConnection::onReply()
{
    // Taken first, so the client's own handling of the reply isn't part of the latency.
    const auto now = BenchClock::now();
    replyBytes_ = buffer_.size();
    buffer_.consume(buffer_.size());
    // With a window from 1 s to 6 s, a request sent at 0.9 s and answered at 1.1 s is left out, as
    // is one answered at 6.1 s.
    if (sentAt_ >= window_->start && now <= window_->end)
        latencies_->add(
            static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now - sentAt_).count()));
    // Sending nothing more is what ends the loop; a request already under way at the end still
    // gets its reply read.
    if (now < window_->end)
        sendNext();
}

void ClientConnection::askOnce()
{
    ws_.async_write(asio::buffer(options_.message), [this](beast::error_code ec, std::size_t) {
        if (ec)
            return fail("write", ec);
        ws_.async_read(buffer_, [this](beast::error_code e, std::size_t) {
            if (e)
                return fail("read", e);
            replyBytes_ = buffer_.size();
            reply_ = beast::buffers_to_string(buffer_.cdata());
            buffer_.consume(buffer_.size());
            // An empty reply frame doesn't count as an answer.
            answered_ = replyBytes_ > 0;
        });
    });
}

void ClientConnection::close()
{
    // The server may answer the close or just drop the socket; either ends the connection.
    ws_.async_close(websocket::close_code::normal, [](beast::error_code) {});
}

// Skips the closing handshake, which would itself have to wait for the server.
void ClientConnection::abort()
{
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().close(ignored);
}

void ClientConnection::fail(const char* step, const beast::error_code& ec)
{
    fail(std::string(step) + ": " + ec.message());
}

void ClientConnection::fail(const std::string& problem)
{
    // The first problem is kept, since later ones are often just its consequences.
    if (error_.empty())
        error_ = problem;
}
