/*
 * Lists the IPv4 addresses of this machine, one entry per address rather than per adapter: an
 * adapter with two addresses appears twice with the same index, name and MAC, and one without any
 * is left out. Windows fills a single buffer with linked records that point into one another, so
 * the buffer must stay alive and unresized during the walk.
 */
#include "platform/network_interfaces.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <cstdio>
#include <vector>

namespace platform {

namespace {

std::string ipv4Text(const in_addr& address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

std::string macText(const IP_ADAPTER_ADDRESSES& adapter)
{
    std::string text;
    for (ULONG i = 0; i < adapter.PhysicalAddressLength && i < MAX_ADAPTER_ADDRESS_LENGTH; ++i) {
        // Holds a colon, two hex digits and the terminator. The bytes 00 1a 2b become "00:1a:2b";
        // an adapter without a hardware address gives an empty text.
        char octet[4];
        std::snprintf(octet, sizeof octet, i ? ":%02x" : "%02x", adapter.PhysicalAddress[i]);
        text += octet;
    }
    return text;
}

std::string maskText(UINT8 prefixLength)
{
    ULONG mask = 0;
    // The mask comes back in network byte order, just as s_addr wants it: length 24 gives
    // 255.255.255.0. A length above 32 is refused and gives an empty text.
    if (ConvertLengthToIpv4Mask(prefixLength, &mask) != NO_ERROR)
        return {};
    in_addr address{};
    address.s_addr = mask;
    return ipv4Text(address);
}

}  // namespace

std::vector<NetworkInterface> listNetworkInterfaces()
{
    std::vector<NetworkInterface> interfaces;
    constexpr ULONG kFlags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starts as an overflow so that the loop is entered. After a real overflow the call has stored
    // the needed size, which the next round allocates.
    ULONG rc = ERROR_BUFFER_OVERFLOW;
    // The list may grow between the two calls.
    for (int attempt = 0; attempt < 3 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        rc = GetAdaptersAddresses(AF_INET, kFlags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()),
                                  &size);
    }
    // A failure looks the same to the caller as a machine without addresses.
    if (rc != NO_ERROR)
        return interfaces;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next) {
        for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next) {
            const sockaddr* address = unicast->Address.lpSockaddr;
            if (!address || address->sa_family != AF_INET)
                continue;
            NetworkInterface item;
            item.index = adapter->IfIndex;
            // The adapter's name as the system keeps it: its GUID in braces.
            item.name = adapter->AdapterName ? adapter->AdapterName : "";
            item.mac = macText(*adapter);
            item.ip = ipv4Text(reinterpret_cast<const sockaddr_in*>(address)->sin_addr);
            item.mask = maskText(unicast->OnLinkPrefixLength);
            interfaces.push_back(std::move(item));
        }
    }
    return interfaces;
}

}  // namespace platform
