#include "udp/socket_options.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <string>

#include <boost/asio/ip/address.hpp>

#include "udp/interface_address.hpp"

namespace socket_options {

namespace {

int setRaw(int fd, int level, int name, const void* value, socklen_t length)
{
    return setsockopt(fd, level, name, value, length);
}

bool changeIpv6Membership(int fd, bool join, const boost::asio::ip::address_v6& group, std::uint32_t ifIndex)
{
    ipv6_mreq request{};
    const auto bytes = group.to_bytes();
    static_assert(sizeof(request.ipv6mr_multiaddr) == bytes.size());
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<unsigned char*>(&request.ipv6mr_multiaddr));
    request.ipv6mr_interface = ifIndex;
    return setRaw(fd, IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &request, sizeof request) == 0;
}

bool changeIpv4Membership(int fd, bool join, const std::string& group, std::uint32_t ifIndex)
{
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    ip_mreq request{};
    if (inet_pton(AF_INET, group.c_str(), &request.imr_multiaddr) != 1)
        return false;
    request.imr_interface = *interface;
    return setRaw(fd, IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &request, sizeof request) == 0;
}

}  // namespace

int setInt(int fd, int level, int name, int value)
{
    return setRaw(fd, level, name, &value, sizeof value);
}

bool changeMembership(int fd, bool join, std::string_view group, std::uint32_t ifIndex)
{
    std::string text(group);
    boost::system::error_code ec;
    const auto v6 = boost::asio::ip::make_address_v6(text, ec);
    if (!ec) {
        if (!v6.is_v4_mapped())
            return changeIpv6Membership(fd, join, v6, ifIndex);
        text = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
    }
    return changeIpv4Membership(fd, join, text, ifIndex);
}

bool setMulticastSend(int fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex, int ttl, bool loop)
{
    int failures = 0;
    if (ipv6Socket) {
        failures += setInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(ifIndex)) != 0;
        failures += setInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl) != 0;
        failures += setInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, loop) != 0;
        if (v6only)
            return failures == 0;
    }
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    failures += setRaw(fd, IPPROTO_IP, IP_MULTICAST_IF, &*interface, sizeof *interface) != 0;
    failures += setInt(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl) != 0;
    failures += setInt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, loop) != 0;
    return failures == 0;
}

bool setUnicastInterface(int fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex)
{
    // Linux takes the index in network byte order for both families.
    const int index = static_cast<int>(htonl(ifIndex));
    int failures = 0;
    if (ipv6Socket) {
        failures += setInt(fd, IPPROTO_IPV6, IPV6_UNICAST_IF, index) != 0;
        if (v6only)
            return failures == 0;
    }
    failures += setInt(fd, IPPROTO_IP, IP_UNICAST_IF, index) != 0;
    return failures == 0;
}

}  // namespace socket_options
