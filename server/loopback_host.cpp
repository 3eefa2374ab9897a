/*
 * Judges a host text by comparing it with localhost or parsing it as an IP address, without any
 * name lookup.
 */
#include "server/loopback_host.hpp"

#include <string>

#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/string.hpp>

bool isLoopbackAddress(std::string_view address)
{
    boost::system::error_code ec;
    // The error_code overload turns unparsable text into false instead of an exception.
    const auto parsed = boost::asio::ip::make_address(std::string(address), ec);
    return !ec && parsed.is_loopback();
}

bool namesLoopback(std::string_view host)
{
    if (boost::beast::iequals(host, "localhost"))
        return true;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host.remove_prefix(1);
        host.remove_suffix(1);
        // Only the IPv6 form belongs in brackets.
        return host.find(':') != std::string_view::npos && isLoopbackAddress(host);
    }
    // An IPv6 address without brackets is refused: "::1" gives false, "[::1]" true.
    return host.find(':') == std::string_view::npos && isLoopbackAddress(host);
}
