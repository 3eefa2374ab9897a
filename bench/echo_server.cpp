// A bare WebSocket echo server with the service's threading: the acceptor runs on the main loop,
// each worker thread owns one io_context, and a connection lives on the least-loaded worker.
// With --reply-bytes it answers every frame with a fixed text of that size, so the bytes on the
// wire match the service's reply; without it, it echoes.
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// The count is declared first so it outlives the loop, whose destruction frees the connections.
struct Worker {
    // Raised on the main thread as a connection is built and lowered where it is destroyed,
    // normally the worker's thread, hence atomic. Relaxed order is enough because the number
    // guards no other data.
    std::atomic<int> connections{0};
    // The hint 1 tells Asio that a single thread runs this loop.
    asio::io_context loop{1};
};

// Each pending operation's handler holds a shared_ptr to the connection, so it lives as long as
// something is outstanding. Reads and writes alternate, one at a time, and any error starts
// nothing new: the last handler goes, the destructor runs and the worker's count drops.
class EchoConnection : public std::enable_shared_from_this<EchoConnection> {
public:
    EchoConnection(tcp::socket socket, Worker& worker, const std::string& reply) :
        ws_(std::move(socket)),
        worker_(worker),
        reply_(reply)
    {
        worker_.connections.fetch_add(1, std::memory_order_relaxed);
    }
    ~EchoConnection() { worker_.connections.fetch_sub(1, std::memory_order_relaxed); }

    void run()
    {
        beast::error_code ec;
        // Without this, Nagle's algorithm could hold back small frames and distort the measured
        // round trips. A failure lands in ec and the connection carries on.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ec);
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.async_accept([self = shared_from_this()](beast::error_code e) {
            if (!e)
                self->read();
        });
    }

private:
    void read()
    {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (!ec)
                self->write();
        });
    }

    void write()
    {
        // The reply goes out as text or binary, whichever the request was.
        ws_.text(ws_.got_text());
        // An empty reply_ selects echoing. Either way the payload only points at existing memory,
        // so buffer_ must stay untouched until the write completes.
        const auto payload = reply_.empty() ? buffer_.cdata() : asio::buffer(reply_);
        ws_.async_write(payload, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // async_read appends to the buffer, so without this an echo of "ab" followed by "cd"
            // would send "abcd" the second time.
            self->buffer_.consume(self->buffer_.size());
            if (!ec)
                self->read();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    Worker& worker_;
    const std::string& reply_;
    beast::flat_buffer buffer_;
};

class EchoServer {
public:
    EchoServer(int threads, const std::string& reply) :
        reply_(reply)
    {
        // A Worker can't be moved, and connections keep references to it, so each gets its own
        // heap block with a fixed address.
        for (int i = 0; i < threads; ++i)
            workers_.push_back(std::make_unique<Worker>());
    }

    void run(unsigned short port)
    {
        acceptor_.open(tcp::v4());
        acceptor_.set_option(asio::socket_base::reuse_address(true));
        acceptor_.bind({asio::ip::make_address("127.0.0.1"), port});
        acceptor_.listen(asio::socket_base::max_listen_connections);

        std::vector<asio::executor_work_guard<asio::io_context::executor_type>> guards;
        std::vector<std::thread> threads;
        for (auto& w : workers_) {
            // The loops start with no connections, and run() would return at once if the guard
            // didn't count as work.
            guards.emplace_back(w->loop.get_executor());
            threads.emplace_back([&loop = w->loop] { loop.run(); });
        }
        // Closing the acceptor makes the pending accept complete without arming another, so main_
        // runs out of work and main_.run() returns.
        signals_.async_wait([this](beast::error_code, int) { acceptor_.close(); });
        accept();
        // Asks the socket for its port, since port 0 lets the system choose one.
        std::cout << "listening on 127.0.0.1:" << acceptor_.local_endpoint().port() << std::endl;
        main_.run();
        // The guards and any open connections would keep the loops running, so they have to be
        // stopped before the joins can finish.
        for (auto& w : workers_)
            w->loop.stop();
        for (auto& t : threads)
            t.join();
    }

private:
    Worker& leastLoaded()
    {
        // The strict comparison keeps the earliest worker on a tie: counts 2, 1, 1 pick the second
        // worker.
        Worker* best = workers_.front().get();
        for (auto& w : workers_)
            if (w->connections.load(std::memory_order_relaxed) < best->connections.load(std::memory_order_relaxed))
                best = w.get();
        return *best;
    }

    void accept()
    {
        Worker& worker = leastLoaded();
        // The new socket belongs to the worker's loop, but this handler runs on main_, the
        // acceptor's loop. The worker was picked when the accept was armed, not when the client
        // arrived.
        acceptor_.async_accept(worker.loop, [this, &worker](beast::error_code ec, tcp::socket socket) {
            if (!acceptor_.is_open())
                return;
            if (!ec) {
                // Built here, so the worker's count is up before the next accept picks a worker.
                auto connection = std::make_shared<EchoConnection>(std::move(socket), worker, reply_);
                // From here on the stream is used only on its worker's thread, so it needs no
                // lock.
                asio::post(worker.loop, [connection] { connection->run(); });
            }
            // Reached after a failed accept too, so one bad connection attempt doesn't end the
            // service.
            accept();
        });
    }

    asio::io_context main_{1};
    tcp::acceptor acceptor_{main_};
    asio::signal_set signals_{main_, SIGINT, SIGTERM};
    std::vector<std::unique_ptr<Worker>> workers_;
    const std::string& reply_;
};

[[noreturn]] void usage()
{
    std::cerr << "usage: bench_ws_echo -p PORT [-t THREADS] [--reply-bytes N]\n"
                 "  -p PORT            port on 127.0.0.1 (0 picks a free one)\n"
                 "  -t THREADS         worker threads (default 4)\n"
                 "  --reply-bytes N    answer every frame with N bytes of text instead of echoing\n";
    std::exit(2);
}

int toNumber(const char* text)
{
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The whole argument must be a number: "12x" leaves end at the x and is refused. A value too
    // big for long is clamped by strtol and then fails the upper limit.
    if (*text == '\0' || *end != '\0' || value < 0 || value > 1'000'000)
        usage();
    return static_cast<int>(value);
}

}  // namespace

int main(int argc, char** argv)
{
    // Stays -1 when -p isn't given, which the range check below turns into the usage text.
    int port = -1;
    int threads = 4;
    int replyBytes = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Each option takes a value, so an option in last place is an error.
        if (i + 1 >= argc)
            usage();
        const int value = toNumber(argv[++i]);
        if (arg == "-p")
            port = value;
        else if (arg == "-t")
            threads = value;
        else if (arg == "--reply-bytes")
            replyBytes = value;
        else
            usage();
    }
    if (port < 0 || port > 65535 || threads < 1)
        usage();
    // Lives in main because the server and its connections hold only references to it. With 0
    // bytes it is empty, which means echo.
    const std::string reply(static_cast<std::size_t>(replyBytes), 'x');
    try {
        EchoServer(threads, reply).run(static_cast<unsigned short>(port));
    } catch (const std::exception& e) {
        std::cerr << "bench_ws_echo: " << e.what() << '\n';
        return 1;
    }
}
