#pragma once
// Socket options whose numbers or meaning differ between the systems, on a socket that Asio opened.
#include <cstddef>
#include <cstdint>

namespace platform {

// A descriptor on Linux, a SOCKET on Windows: what Asio's native_handle() gives.
using NativeSocket = std::uintptr_t;

// One option with its raw value, as Asio's option classes give level, name, data and size.
bool setSocketOption(NativeSocket socket, int level, int name, const void* data, std::size_t size);

// The TTL (IPv4) or hop limit (IPv6) of outgoing multicast datagrams; -1 is the route's default.
bool setMulticastHops(NativeSocket socket, bool ipv6, int hops);

// The interface for outgoing unicast datagrams of the family (IP_UNICAST_IF, IPV6_UNICAST_IF); 0 lets
// routing choose again.
bool setUnicastInterface(NativeSocket socket, bool ipv6, std::uint32_t ifIndex);

// A listening socket that a restarted server can bind again at once while no other socket may share
// its port: SO_REUSEADDR on Linux; SO_EXCLUSIVEADDRUSE on Windows, where SO_REUSEADDR would let
// another program take the port over. 0, or the system's error code (errno; WSAGetLastError on Windows).
int setServerAddressReuse(NativeSocket socket);

// Closes a socket that no Asio object owns.
void closeSocket(NativeSocket socket);

}  // namespace platform
