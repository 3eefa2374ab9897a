/*
 * Lists the host's IPv4 addresses, one entry per address, with interface index, MAC and mask.
 * getifaddrs reports link-layer and IPv4 addresses as separate entries, so a first pass collects
 * MAC texts by interface name and a second joins them to each IPv4 entry.
 */
#include "platform/network_interfaces.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstdio>
#include <string_view>
#include <utility>

namespace platform {
namespace {

std::string ipv4Text(const sockaddr* address)
{
    // An entry may have no netmask; the null pointer then gives an empty text.
    if (!address || address->sa_family != AF_INET)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    return text;
}

std::string macText(const sockaddr_ll& link)
{
    std::string text;
    // Bounded by the array as well, since the reported length may exceed it; length 0 gives an
    // empty text.
    for (unsigned i = 0; i < link.sll_halen && i < sizeof link.sll_addr; ++i) {
        // Room for a colon, two hex digits and the terminator, as in ":0a".
        char octet[4];
        std::snprintf(octet, sizeof octet, i ? ":%02x" : "%02x", link.sll_addr[i]);
        text += octet;
    }
    return text;
}

// Alias addresses carry the label "eth0:1"; the link and its index belong to "eth0".
std::string_view linkName(std::string_view label)
{
    // Without a colon, find returns npos and substr keeps the whole label.
    return label.substr(0, label.find(':'));
}

}  // namespace

std::vector<NetworkInterface> listNetworkInterfaces()
{
    std::vector<NetworkInterface> interfaces;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return interfaces;

    std::vector<std::pair<std::string, std::string>> links;  // interface name, MAC text
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET)
            links.emplace_back(entry->ifa_name, macText(*reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr)));
    }
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        NetworkInterface item;
        item.name = entry->ifa_name;
        const std::string link(linkName(item.name));
        item.index = if_nametoindex(link.c_str());
        for (const auto& [name, mac] : links) {
            if (name == link)
                item.mac = mac;
        }
        item.ip = ipv4Text(entry->ifa_addr);
        item.mask = ipv4Text(entry->ifa_netmask);
        interfaces.push_back(std::move(item));
    }
    // Freed only after both passes, which read names and addresses from the list.
    freeifaddrs(list);
    return interfaces;
}

}  // namespace platform
