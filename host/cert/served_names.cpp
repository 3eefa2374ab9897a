/*
 * Builds the list of names a certificate has to cover from three loopback entries and one
 * configured host. The host is tried as an IP address first and as a host name second, so text
 * that parses as an address never becomes a DNS entry. It joins the list only when no entry there
 * equals it.
 */
#include "host/cert/served_names.hpp"

#include <algorithm>
#include <cctype>

#include <boost/asio/ip/address.hpp>

namespace cert {

namespace {

// The DNS limits for a name in text form and for one label between dots.
constexpr std::size_t kMaxDnsName = 253;
constexpr std::size_t kMaxLabel = 63;

bool parseIp(const std::string& text, std::vector<std::uint8_t>& address)
{
    boost::system::error_code ec;
    if (const auto v4 = boost::asio::ip::make_address_v4(text, ec); !ec) {
        const auto bytes = v4.to_bytes();
        address.assign(bytes.begin(), bytes.end());
        return true;
    }
    // A scope ("%eth0") names an interface of this machine, nothing a certificate can hold.
    if (text.find('%') != std::string::npos)
        return false;
    if (const auto v6 = boost::asio::ip::make_address_v6(text, ec); !ec) {
        const auto bytes = v6.to_bytes();
        address.assign(bytes.begin(), bytes.end());
        return true;
    }
    return false;
}

// Letters, digits and inner hyphens in labels of 1..63; the last label not all digits, so the name
// cannot be read as a shortened IPv4 address.
bool isHostName(const std::string& text)
{
    if (text.empty() || text.size() > kMaxDnsName)
        return false;
    std::size_t start = 0;
    bool lastAllDigits = false;
    // The <= lets a trailing dot show up as an empty label: for "a." the second round starts at 2,
    // the size, and is refused. Without the dot, start ends one past the size and the loop stops.
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('.', start), text.size());
        const std::string_view label(text.data() + start, end - start);
        if (label.empty() || label.size() > kMaxLabel || label.front() == '-' || label.back() == '-')
            return false;
        if (!std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; }))
            return false;
        // Overwritten for each label, so the last one decides: "10.0.0" is refused, "1.example"
        // passes.
        lastAllDigits = std::all_of(label.begin(), label.end(), [](unsigned char c) { return std::isdigit(c); });
        start = end + 1;
    }
    return !lastAllDigits;
}

// Addresses compare by bytes, so 0:0:0:0:0:0:0:1 equals ::1 however it is spelled; names compare
// without regard to case.
bool sameName(const ServedName& a, const ServedName& b)
{
    if (a.kind != b.kind)
        return false;
    if (a.kind == ServedName::Kind::Ip)
        return a.address == b.address;
    return std::equal(a.text.begin(), a.text.end(), b.text.begin(), b.text.end(),
                      [](unsigned char x, unsigned char y) { return std::tolower(x) == std::tolower(y); });
}

}  // namespace

bool servedNames(const std::string& srvHost, std::vector<ServedName>& names, std::string& error)
{
    // Whatever the caller had in names is replaced, and the loopback entries are there even when
    // srvHost is refused.
    names = {{ServedName::Kind::Dns, "localhost", {}},
             {ServedName::Kind::Ip, "127.0.0.1", {127, 0, 0, 1}},
             {ServedName::Kind::Ip, "::1", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}}};
    if (srvHost.empty())
        return true;
    // Starts out as an address and turns into a DNS entry only when parsing fails and the host
    // name check passes.
    ServedName extra{ServedName::Kind::Ip, srvHost, {}};
    if (!parseIp(srvHost, extra.address)) {
        if (!isHostName(srvHost)) {
            error = "srvHost '" + srvHost + "' is neither an IP address nor a host name (letters, digits, '-' and '.')";
            return false;
        }
        extra.kind = ServedName::Kind::Dns;
    }
    if (std::none_of(names.begin(), names.end(), [&](const ServedName& n) { return sameName(n, extra); }))
        names.push_back(std::move(extra));
    return true;
}

bool isIpAddress(const std::string& text)
{
    std::vector<std::uint8_t> address;
    return parseIp(text, address);
}

std::string namesText(const std::vector<ServedName>& names)
{
    std::string text;
    for (const auto& n : names)
        text += (text.empty() ? "" : ", ") + n.text;
    return text;
}

}  // namespace cert
