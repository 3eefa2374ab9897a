/*
 * Sets socket options through one wrapper around setsockopt that turns its zero for success into
 * true, and picks the IPv4 or IPv6 form of an option where the two differ.
 */
#include "platform/socket_options.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace platform {

namespace {

bool setInt(NativeSocket socket, int level, int name, int value)
{
    return setSocketOption(socket, level, name, &value, sizeof value);
}

}  // namespace

bool setSocketOption(NativeSocket socket, int level, int name, const void* data, std::size_t size)
{
    return ::setsockopt(static_cast<SOCKET>(socket), level, name, static_cast<const char*>(data),
                        static_cast<int>(size)) == 0;
}

bool setMulticastHops(NativeSocket socket, bool ipv6, int hops)
{
    return ipv6 ? setInt(socket, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops)
                : setInt(socket, IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

// Windows takes the IPv4 index in network byte order and the IPv6 index in host order.
bool setUnicastInterface(NativeSocket socket, bool ipv6, std::uint32_t ifIndex)
{
    // On a little-endian machine index 5 is passed as 0x05000000 for IPv4 and as plain 5 for IPv6.
    return ipv6 ? setInt(socket, IPPROTO_IPV6, IPV6_UNICAST_IF, static_cast<int>(ifIndex))
                : setInt(socket, IPPROTO_IP, IP_UNICAST_IF, static_cast<int>(htonl(ifIndex)));
}

int setServerAddressReuse(NativeSocket socket)
{
    // On Windows SO_REUSEADDR would let another socket bind the same port, so exclusive use is
    // requested instead. It has to be set before bind.
    return setInt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1) ? 0 : WSAGetLastError();
}

void closeSocket(NativeSocket socket)
{
    ::closesocket(static_cast<SOCKET>(socket));
}

}  // namespace platform
