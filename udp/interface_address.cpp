#include "udp/interface_address.hpp"

#include <ifaddrs.h>
#include <net/if.h>

#include <memory>

std::optional<in_addr> interfaceIpv4(std::uint64_t index)
{
    if (index == 0)
        return in_addr{htonl(INADDR_ANY)};
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return std::nullopt;
    const std::unique_ptr<ifaddrs, decltype(&freeifaddrs)> owner(list, &freeifaddrs);
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        if (if_nametoindex(entry->ifa_name) == index)
            return reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
    }
    return std::nullopt;
}
