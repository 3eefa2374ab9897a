#pragma once
// The names the service's certificate is made for: the loopback names always, and `srvHost` when set.
#include <cstdint>
#include <string>
#include <vector>

namespace cert {

struct ServedName {
    enum class Kind { Dns, Ip };
    Kind kind;
    std::string text;                   // as written: "localhost", "127.0.0.1", "::1"
    std::vector<std::uint8_t> address;  // Ip only: 4 or 16 bytes
};

// localhost, 127.0.0.1, ::1, then `srvHost` unless empty or one of those. False with `error` when
// `srvHost` is neither an IP address nor a host name a certificate can carry.
bool servedNames(const std::string& srvHost, std::vector<ServedName>& names, std::string& error);

// An IPv4 or IPv6 address in its usual text form.
bool isIpAddress(const std::string& text);

// "localhost, 127.0.0.1, ::1" for messages.
std::string namesText(const std::vector<ServedName>& names);

}  // namespace cert
