/*
 * Turns text into Asio endpoints for the commands and endpoints back into text for the page. A
 * destination is parsed first and then fitted to the socket's family just before it is sent. The
 * functions keep no state, and bad input comes back as an empty optional, not an exception.
 */
#include "udp/udp_address.hpp"

#include <array>
#include <charconv>
#include <limits>

#include <boost/asio/detail/socket_ops.hpp>

namespace udp_address {

namespace asio = boost::asio;
using asio::ip::udp;

std::optional<udp::endpoint> makeEndpoint(std::string_view addr, std::uint64_t port)
{
    // Must precede the cast below, which would wrap 65536 to port 0; 65535 still passes.
    if (port > std::numeric_limits<std::uint16_t>::max())
        return std::nullopt;
    boost::system::error_code ec;
    // make_address parses literals only (inet_pton); an IPv6 text may carry a %scope.
    const auto address = asio::ip::make_address(std::string(addr), ec);
    if (ec)
        return std::nullopt;
    return udp::endpoint(address, static_cast<std::uint16_t>(port));
}

udp::endpoint forSocketFamily(const udp::endpoint& destination, bool ipv6Socket)
{
    // An IPv6 destination on an IPv4 socket also passes unchanged; the send call then reports the
    // mismatch.
    if (!ipv6Socket || !destination.address().is_v4())
        return destination;
    const auto mapped = asio::ip::make_address_v6(asio::ip::v4_mapped, destination.address().to_v4());
    return udp::endpoint(mapped, destination.port());
}

void peerText(const udp::endpoint& peer, std::string& out)
{
    // Sized for the longest IPv6 text and its terminator, so IPv4 fits too.
    std::array<char, INET6_ADDRSTRLEN> ip{};
    const bool v6 = peer.address().is_v6();
    const auto* sa = peer.data();
    const void* raw = v6 ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr)
                         : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
    // Asio's portable inet_ntop, without the scope that an address's own text would carry.
    boost::system::error_code error;
    if (!asio::detail::socket_ops::inet_ntop(v6 ? BOOST_ASIO_OS_DEF(AF_INET6) : BOOST_ASIO_OS_DEF(AF_INET), raw,
                                             ip.data(), ip.size(), 0, error))
        ip[0] = '\0';
    std::array<char, 8> port{};
    const auto [end, ec] = std::to_chars(port.data(), port.data() + port.size(), peer.port());
    (void)ec;  // five digits always fit

    out.clear();
    if (v6)
        out.push_back('[');
    // Stops at the terminator, so a failed conversion yields ":port" or "[]:port".
    out.append(ip.data());
    if (v6)
        out.push_back(']');
    out.push_back(':');
    out.append(port.data(), end);
}

}  // namespace udp_address
