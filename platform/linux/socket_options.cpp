#include "platform/socket_options.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

bool setInt(NativeSocket socket, int level, int name, int value)
{
    return setSocketOption(socket, level, name, &value, sizeof value);
}

}  // namespace

bool setSocketOption(NativeSocket socket, int level, int name, const void* data, std::size_t size)
{
    return ::setsockopt(static_cast<int>(socket), level, name, data, static_cast<socklen_t>(size)) == 0;
}

// The hop limits stay raw ints: the kernel takes -1 (the route's default), which Asio's option refuses.
bool setMulticastHops(NativeSocket socket, bool ipv6, int hops)
{
    return ipv6 ? setInt(socket, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, hops)
                : setInt(socket, IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

// Linux takes the index in network byte order for both families.
bool setUnicastInterface(NativeSocket socket, bool ipv6, std::uint32_t ifIndex)
{
    const int index = static_cast<int>(htonl(ifIndex));
    return ipv6 ? setInt(socket, IPPROTO_IPV6, IPV6_UNICAST_IF, index)
                : setInt(socket, IPPROTO_IP, IP_UNICAST_IF, index);
}

int setServerAddressReuse(NativeSocket socket)
{
    return setInt(socket, SOL_SOCKET, SO_REUSEADDR, 1) ? 0 : errno;
}

void closeSocket(NativeSocket socket)
{
    ::close(static_cast<int>(socket));
}

}  // namespace platform
