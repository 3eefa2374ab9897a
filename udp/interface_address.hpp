#pragma once
// The IPv4 address of a network interface picked by the index that the interface list shows.
#include <netinet/in.h>

#include <cstdint>
#include <optional>

// INADDR_ANY for index 0; otherwise the interface's first IPv4 address, none when no interface with an
// IPv4 address has that index.
std::optional<in_addr> interfaceIpv4(std::uint64_t index);
