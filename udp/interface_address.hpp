#pragma once
// The IPv4 address of a network interface picked by the index that the interface list shows.
#include <cstdint>
#include <optional>

#include <boost/asio/ip/address_v4.hpp>

// The any address for index 0; otherwise the interface's first IPv4 address, none when no interface
// with an IPv4 address has that index.
std::optional<boost::asio::ip::address_v4> interfaceIpv4(std::uint64_t index);
