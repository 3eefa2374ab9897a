#include "udp/socket_options.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include "udp/interface_address.hpp"

namespace socket_options {

namespace {

namespace ip = boost::asio::ip;
using udp = ip::udp;

// An Asio socket option set on the socket for the given family. A dual-stack IPv6 socket takes the IPv4
// options as well, which an Asio socket sets only for its own family.
template <class Option>
bool setOption(int fd, const udp& family, const Option& option)
{
    return setsockopt(fd, option.level(family), option.name(family), option.data(family),
                      static_cast<socklen_t>(option.size(family))) == 0;
}

// One 4-byte integer option. The hop limits stay raw: Asio's option refuses the values outside 0..255
// that the kernel takes (-1, the route's default) or answers with its own refusal.
bool setInt(int fd, int level, int name, int value)
{
    return setsockopt(fd, level, name, &value, sizeof value) == 0;
}

bool changeIpv6Membership(int fd, bool join, ip::address_v6 group, std::uint32_t ifIndex)
{
    // The interface is the one the index names; a scope the group's text carries is not used.
    group.scope_id(0);
    if (join)
        return setOption(fd, udp::v6(), ip::multicast::join_group(group, ifIndex));
    return setOption(fd, udp::v6(), ip::multicast::leave_group(group, ifIndex));
}

bool changeIpv4Membership(int fd, bool join, const std::string& group, std::uint32_t ifIndex)
{
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    boost::system::error_code ec;
    const auto address = ip::make_address_v4(group, ec);
    if (ec)
        return false;
    const ip::address_v4 local(ntohl(interface->s_addr));
    if (join)
        return setOption(fd, udp::v4(), ip::multicast::join_group(address, local));
    return setOption(fd, udp::v4(), ip::multicast::leave_group(address, local));
}

}  // namespace

bool changeMembership(int fd, bool join, std::string_view group, std::uint32_t ifIndex)
{
    std::string text(group);
    boost::system::error_code ec;
    const auto v6 = ip::make_address_v6(text, ec);
    if (!ec) {
        if (!v6.is_v4_mapped())
            return changeIpv6Membership(fd, join, v6, ifIndex);
        text = ip::make_address_v4(ip::v4_mapped, v6).to_string();
    }
    return changeIpv4Membership(fd, join, text, ifIndex);
}

bool setMulticastSend(int fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex, int ttl, bool loop)
{
    int failures = 0;
    if (ipv6Socket) {
        failures += !setOption(fd, udp::v6(), ip::multicast::outbound_interface(ifIndex));
        failures += !setInt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, ttl);
        failures += !setOption(fd, udp::v6(), ip::multicast::enable_loopback(loop));
        if (v6only)
            return failures == 0;
    }
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    failures += !setOption(fd, udp::v4(), ip::multicast::outbound_interface(ip::address_v4(ntohl(interface->s_addr))));
    failures += !setInt(fd, IPPROTO_IP, IP_MULTICAST_TTL, ttl);
    failures += !setOption(fd, udp::v4(), ip::multicast::enable_loopback(loop));
    return failures == 0;
}

bool setUnicastInterface(int fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex)
{
    // Asio has no option for these. Linux takes the index in network byte order for both families.
    const int index = static_cast<int>(htonl(ifIndex));
    int failures = 0;
    if (ipv6Socket) {
        failures += !setInt(fd, IPPROTO_IPV6, IPV6_UNICAST_IF, index);
        if (v6only)
            return failures == 0;
    }
    failures += !setInt(fd, IPPROTO_IP, IP_UNICAST_IF, index);
    return failures == 0;
}

}  // namespace socket_options
