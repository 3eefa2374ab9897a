#pragma once
// Address texts of the UDP commands: numeric IP literals only (no name lookup on the event loop), and the
// peer text of the receive event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

namespace udp_address {

// `addr`:`port` as an endpoint; none when `addr` is not an IPv4 or IPv6 literal or `port` exceeds 65535.
std::optional<boost::asio::ip::udp::endpoint> makeEndpoint(std::string_view addr, std::uint64_t port);

// An IPv4 destination seen from an IPv6 socket becomes its IPv4-mapped form, so dual-stack sockets reach it.
boost::asio::ip::udp::endpoint forSocketFamily(const boost::asio::ip::udp::endpoint& destination, bool ipv6Socket);

// "a.b.c.d:port" or "[v6]:port" into `out` (reused between calls, no allocation once it has grown).
void peerText(const boost::asio::ip::udp::endpoint& peer, std::string& out);

}  // namespace udp_address
