// Instantiates the connection templates for TLS streams.
#include "server/connections.hpp"

#include <spdlog/spdlog.h>

#include "server/http_connection.hpp"
#include "server/peer_socket.hpp"
#include "server/server_name_check.hpp"

void startTlsConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker)
{
    using TlsStream = beast::ssl_stream<beast::tcp_stream>;
    PeerInfo peer = prepareSocket(socket);
    try {
        TlsStream stream(beast::tcp_stream(std::move(socket)), *ctx.tls);
        attachPeerText(stream.native_handle(), peer.ip + ":" + std::to_string(peer.port));
        std::make_shared<HttpConnection<TlsStream>>(std::move(stream), ctx, worker, std::move(peer))->run();
    } catch (const boost::system::system_error& e) {
        // No TLS state for this connection: it is closed with its socket.
        spdlog::error("[{}:{}] tls connection error {}", peer.ip, peer.port, e.what());
    }
}
