// The one translation unit that instantiates the connection templates, so Beast compiles once.
#include "server/connections.hpp"

#include "server/http_connection.hpp"

namespace {

PeerInfo peerOf(const boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec)
        return {};
    return {endpoint.address().to_string(), endpoint.port()};
}

}  // namespace

void startPlainConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker)
{
    boost::system::error_code ec;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);  // replies are small and latency matters
    PeerInfo peer = peerOf(socket);
    std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), ctx, worker, std::move(peer))->run();
}
