#pragma once
// The machine's IPv4 interfaces as the system lists them (getifaddrs; GetAdaptersAddresses on Windows).
#include <string>
#include <vector>

namespace platform {

struct NetworkInterface {
    unsigned index = 0;  // the index that picks an interface for a socket (if_nametoindex, IfIndex)
    std::string name;    // the address's label: the interface name, or name:alias for an alias; on
                         // Windows the adapter's name (its GUID)
    std::string mac;     // link-layer address as lower-case xx:xx:..; empty when the link has none
    std::string ip;      // dotted IPv4 address
    std::string mask;    // dotted IPv4 net mask
};

// One entry per IPv4 address, in the kernel's order, whatever the interface's up/down state; an
// interface without an IPv4 address is not listed. Empty when the listing fails.
std::vector<NetworkInterface> listNetworkInterfaces();

}  // namespace platform
