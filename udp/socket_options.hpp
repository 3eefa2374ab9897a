#pragma once
// Multicast membership and interface selection on an open UDP socket. Every call reports whether all of
// its option calls succeeded; an interface index that no interface has fails in the kernel or in the
// interface lookup.
#include <cstdint>
#include <string_view>

#include "platform/socket_options.hpp"

namespace socket_options {

// Joins (`join`) or leaves `group` on interface `ifIndex` (0 = any). IPv6 groups use the index itself;
// IPv4 groups, and IPv4-mapped IPv6 texts taken as their IPv4 group, use the interface's IPv4 address.
bool changeMembership(platform::NativeSocket fd, bool join, std::string_view group, std::uint32_t ifIndex);

// Outgoing multicast interface, TTL / hop limit and loop-back. An IPv6 socket that also carries IPv4
// (`v6only` clear) gets both the IPv6 and the IPv4 options.
bool setMulticastSend(platform::NativeSocket fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex, int ttl, bool loop);

// Outgoing interface for unicast datagrams; 0 lets routing choose again.
bool setUnicastInterface(platform::NativeSocket fd, bool ipv6Socket, bool v6only, std::uint32_t ifIndex);

}  // namespace socket_options
