/*
 * Prepares an accepted socket and reads the peer's address while it is still connected.
 */
#include "server/peer_socket.hpp"

PeerInfo prepareSocket(boost::asio::ip::tcp::socket& socket)
{
    boost::system::error_code ec;
    socket.set_option(boost::asio::ip::tcp::no_delay(true), ec);  // replies are small and latency matters
    const auto endpoint = socket.remote_endpoint(ec);
    // A peer that has already gone yields an empty ip and port 0.
    if (ec)
        return {};
    return {endpoint.address().to_string(), endpoint.port()};
}
