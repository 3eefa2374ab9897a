#include "udp/socket_options.hpp"

#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/ip/udp.hpp>

#include "platform/socket_options.hpp"
#include "udp/interface_address.hpp"

namespace socket_options {

namespace {

namespace ip = boost::asio::ip;
using platform::NativeSocket;
using udp = ip::udp;

// An Asio socket option set on the socket for the given family. A dual-stack IPv6 socket takes the IPv4
// options as well, which an Asio socket sets only for its own family.
template <class Option>
bool setOption(NativeSocket fd, const udp& family, const Option& option)
{
    return platform::setSocketOption(fd, option.level(family), option.name(family), option.data(family),
                                     option.size(family));
}

bool changeIpv6Membership(NativeSocket fd, bool join, ip::address_v6 group, std::uint32_t ifIndex)
{
    // The interface is the one the index names; a scope the group's text carries is not used.
    group.scope_id(0);
    if (join)
        return setOption(fd, udp::v6(), ip::multicast::join_group(group, ifIndex));
    return setOption(fd, udp::v6(), ip::multicast::leave_group(group, ifIndex));
}

bool changeIpv4Membership(NativeSocket fd, bool join, const std::string& group, std::uint32_t ifIndex)
{
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    boost::system::error_code ec;
    const auto address = ip::make_address_v4(group, ec);
    if (ec)
        return false;
    if (join)
        return setOption(fd, udp::v4(), ip::multicast::join_group(address, *interface));
    return setOption(fd, udp::v4(), ip::multicast::leave_group(address, *interface));
}

}  // namespace

bool changeMembership(NativeSocket fd, bool join, std::string_view group, std::uint32_t ifIndex)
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

bool setMulticastSend(NativeSocket fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex, int ttl, bool loop)
{
    int failures = 0;
    if (ipv6Socket) {
        failures += !setOption(fd, udp::v6(), ip::multicast::outbound_interface(ifIndex));
        failures += !platform::setMulticastHops(fd, true, ttl);
        failures += !setOption(fd, udp::v6(), ip::multicast::enable_loopback(loop));
        if (v6only)
            return failures == 0;
    }
    const auto interface = interfaceIpv4(ifIndex);
    if (!interface)
        return false;
    failures += !setOption(fd, udp::v4(), ip::multicast::outbound_interface(*interface));
    failures += !platform::setMulticastHops(fd, false, ttl);
    failures += !setOption(fd, udp::v4(), ip::multicast::enable_loopback(loop));
    return failures == 0;
}

bool setUnicastInterface(NativeSocket fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex)
{
    // Asio has no option for these.
    int failures = 0;
    if (ipv6Socket) {
        failures += !platform::setUnicastInterface(fd, true, ifIndex);
        if (v6only)
            return failures == 0;
    }
    failures += !platform::setUnicastInterface(fd, false, ifIndex);
    return failures == 0;
}

}  // namespace socket_options
