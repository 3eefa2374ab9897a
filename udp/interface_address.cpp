#include "udp/interface_address.hpp"

#include "platform/network_interfaces.hpp"

std::optional<boost::asio::ip::address_v4> interfaceIpv4(std::uint64_t index)
{
    if (index == 0)
        return boost::asio::ip::address_v4::any();
    for (const auto& entry : platform::listNetworkInterfaces()) {
        if (entry.index != index)
            continue;
        boost::system::error_code ec;
        const auto address = boost::asio::ip::make_address_v4(entry.ip, ec);
        if (!ec)
            return address;
    }
    return std::nullopt;
}
