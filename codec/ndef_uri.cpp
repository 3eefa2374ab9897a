/*
 * Expands and abbreviates NDEF URI payloads through one table whose index is the code byte, so the
 * table's order is part of the wire format.
 */
#include "codec/ndef_uri.hpp"

#include <array>

#include "codec/text_encoding.hpp"

namespace Dovrel {

namespace {

// The URI identifier codes 0x00..0x23, indexed by code.
constexpr std::array<std::string_view, 36> kUriPrefixes = {
    "",
    "http://www.",
    "https://www.",
    "http://",
    "https://",
    "tel:",
    "mailto:",
    "ftp://anonymous:anonymous@",
    "ftp://ftp.",
    "ftps://",
    "sftp://",
    "smb://",
    "nfs://",
    "ftp://",
    "dav://",
    "news:",
    "telnet://",
    "imap:",
    "rtsp://",
    "urn:",
    "pop:",
    "sip:",
    "sips:",
    "tftp:",
    "btspp://",
    "btl2cap://",
    "btgoep://",
    "tcpobex://",
    "irdaobex://",
    "file://",
    "urn:epc:id:",
    "urn:epc:tag:",
    "urn:epc:pat:",
    "urn:epc:raw:",
    "urn:epc:",
    "urn:nfc:",
};

}  // namespace

bool decodeUriPayload(std::string_view payload, std::string& uri)
{
    if (payload.empty())
        return false;
    const auto code = static_cast<unsigned char>(payload[0]);
    if (code >= kUriPrefixes.size())
        return false;
    const std::string_view rest = payload.substr(1);
    if (!isValidUtf8(rest))
        return false;
    uri.assign(kUriPrefixes[code]);
    uri.append(rest);
    return true;
}

std::string encodeUriPayload(std::string_view uri)
{
    std::size_t code = 0;
    for (std::size_t c = 1; c < kUriPrefixes.size(); ++c) {
        if (uri.starts_with(kUriPrefixes[c])) {
            code = c;
            break;
        }
    }
    std::string payload(1, static_cast<char>(code));
    // With no match the empty prefix removes nothing; "tel:123" becomes 05 followed by "123".
    payload.append(uri.substr(kUriPrefixes[code].size()));
    return payload;
}

}  // namespace Dovrel
