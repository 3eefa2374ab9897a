// The one translation unit that instantiates the connection templates, so Beast compiles once.
#include "server/connections.hpp"

#include <spdlog/spdlog.h>

#include "server/http_connection.hpp"
#include "server/server_name_check.hpp"

namespace {

using TlsStream = beast::ssl_stream<beast::tcp_stream>;

PeerInfo prepareSocket(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);  // replies are small and latency matters
    const auto endpoint = socket.remote_endpoint(ec);
    if (ec)
        return {};
    return {endpoint.address().to_string(), endpoint.port()};
}

}  // namespace

void startPlainConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker)
{
    PeerInfo peer = prepareSocket(socket);
    std::make_shared<HttpConnection<beast::tcp_stream>>(beast::tcp_stream(std::move(socket)), ctx, worker, std::move(peer))->run();
}

void startTlsConnection(boost::asio::ip::tcp::socket socket, ServerContext& ctx, Worker& worker)
{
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
