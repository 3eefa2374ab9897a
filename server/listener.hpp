#pragma once
// Accepts connections on the main thread and gives each to the least loaded worker loop; when every
// loop holds its share of the connection limit, the connection is closed at once.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

struct ServerContext;

class Listener {
public:
    Listener(boost::asio::io_context& loop, ServerContext& ctx);

    // Binds and listens; the error of the failing step, or success.
    boost::system::error_code listen(const boost::asio::ip::tcp::endpoint& endpoint);
    void start() { accept(); }
    void stop();

private:
    void accept();
    void hand(boost::asio::ip::tcp::socket socket);

    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer retry_;
    ServerContext& ctx_;
};
