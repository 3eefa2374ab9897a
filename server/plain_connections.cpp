// Instantiates the connection templates for plain TCP; the TLS ones are compiled apart, in parallel.
#include "server/connections.hpp"

#include "server/http_connection.hpp"
#include "server/peer_socket.hpp"

void startPlainConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker)
{
    PeerInfo peer = prepareSocket(socket);
    std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), ctx, worker,
                                                        std::move(peer))
        ->run();
}
