/*
 * Runs the accept loop and passes each accepted socket to a worker's loop as a native handle.
 * Either one accept or the retry timer is pending, and the handler of either starts the next
 * accept until stop() closes the acceptor. listen() must have succeeded before start(). A slot
 * reserved on the accepting side stands for the connection until the worker's own loop has picked
 * it up.
 */
#include "server/listener.hpp"

#include <chrono>

#include <spdlog/spdlog.h>
#include <boost/asio/post.hpp>

#include "platform/socket_options.hpp"
#include "server/connections.hpp"
#include "server/server_context.hpp"
#include "server/worker_pool.hpp"

Listener::Listener(boost::asio::io_context& loop, ServerContext& ctx) :
    acceptor_(loop),
    retry_(loop),
    ctx_(ctx)
{
}

boost::system::error_code Listener::listen(const boost::asio::ip::tcp::endpoint& endpoint)
{
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Has to come after open, which creates the handle, and before bind, which is the step
        // that address reuse influences.
        if (const int error = platform::setServerAddressReuse(acceptor_.native_handle()); error != 0)
            ec = boost::system::error_code(error, boost::system::system_category());
    }
    if (!ec)
        acceptor_.bind(endpoint, ec);
    if (!ec)
        acceptor_.listen(boost::asio::socket_base::max_listen_connections, ec);
    return ec;
}

void Listener::stop()
{
    boost::system::error_code ec;
    acceptor_.close(ec);
    retry_.cancel();
}

void Listener::accept()
{
    acceptor_.async_accept([this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        // Closing the acceptor aborts a pending accept; the is_open test also catches one that had
        // already completed when stop() ran.
        if (ec == boost::asio::error::operation_aborted || !acceptor_.is_open())
            return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning on the error.
            spdlog::error("accept error {}", ec.message());
            retry_.expires_after(std::chrono::milliseconds(100));
            // A cancelled wait reports an error, so stop() during the pause does not start another
            // accept.
            retry_.async_wait([this](boost::system::error_code wait) {
                if (!wait)
                    accept();
            });
            return;
        }
        // Counted before the hand-over, so a connection refused for lack of room is in the total
        // too.
        ctx_.stats.connect.add(1);
        hand(std::move(socket));
        accept();
    });
}

void Listener::hand(boost::asio::ip::tcp::socket socket)
{
    // Chosen once the connection is here, counting the ones already on their way to a loop.
    Worker* worker = ctx_.workers->reserveLeastLoaded(ctx_.perWorkerLimit);
    boost::system::error_code ec;
    if (!worker) {
        spdlog::warn("connection refused: all {} loops hold {} connections", ctx_.workers->size(), ctx_.perWorkerLimit);
        socket.close(ec);
        return;
    }
    // Read before release(), which gives up the handle; assign() on the worker's side needs the
    // protocol as well.
    const auto protocol = socket.local_endpoint(ec).protocol();
    const auto native = socket.release(ec);
    if (ec) {
        // The posted handler will not run on this path, so the reservation is returned here, or
        // the loop would keep looking fuller than it is.
        worker->unreserve();
        return;
    }
    boost::asio::post(worker->loop(), [this, worker, protocol, native] {
        // Placed ahead of the early return, so the reservation ends whether or not the handle can
        // be adopted.
        worker->unreserve();
        boost::system::error_code error;
        boost::asio::ip::tcp::socket moved(worker->loop());
        moved.assign(protocol, native, error);
        if (error) {
            // The failed assign left the handle without an owner, so no destructor would close it.
            platform::closeSocket(native);
            return;
        }
        if (ctx_.tls)
            startTlsConnection(std::move(moved), ctx_, *worker);
        else
            startPlainConnection(std::move(moved), ctx_, *worker);
    });
}
