/*
 * Splits and builds the payload of an NDEF Text record, keeping the text as UTF-8 in memory
 * whichever encoding the payload uses.
 */
#include "codec/ndef_text.hpp"

#include "codec/text_encoding.hpp"

namespace Dovrel {

namespace {

constexpr unsigned kUtf16Bit = 0x80;
constexpr unsigned kLangLengthMask = 0x3F;

}  // namespace

bool decodeTextPayload(std::string_view payload, NdefText& out)
{
    if (payload.empty())
        return false;
    const auto status = static_cast<unsigned char>(payload[0]);
    const std::size_t langLength = status & kLangLengthMask;
    // The status byte counts in the size, so equality already means one byte short; 02 65 6E
    // passes as language "en" with empty text.
    if (langLength >= payload.size())
        return false;
    out.lang.assign(payload.substr(1, langLength));
    out.utf16 = (status & kUtf16Bit) != 0;
    const std::string_view body = payload.substr(1 + langLength);
    // A reply must stay valid UTF-8, so text that is not is shown as raw bytes instead.
    if (!isValidUtf8(out.lang))
        return false;
    if (out.utf16)
        return utf16ToUtf8(body, out.text);
    out.text.assign(body);
    return isValidUtf8(out.text);
}

bool encodeTextPayload(const NdefText& text, std::string& payload)
{
    if (text.lang.size() > kLangLengthMask)
        return false;
    std::string body;
    if (text.utf16) {
        if (!utf8ToUtf16Be(text.text, body))
            return false;
    } else {
        body = text.text;
    }
    // Cleared only after the checks have passed, so a false result leaves `payload` as it was.
    payload.clear();
    // At most 63, the length stays clear of the UTF-16 bit: "en" with UTF-16 gives 82.
    payload.push_back(static_cast<char>((text.utf16 ? kUtf16Bit : 0) | text.lang.size()));
    payload.append(text.lang);
    payload.append(body);
    return true;
}

}  // namespace Dovrel
