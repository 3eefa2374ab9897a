#include "codec/hex.hpp"

#include <algorithm>

namespace Dovrel {

namespace {

char upperAscii(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The nibble of an upper-case hex digit, or -1.
int nibbleOf(char c, bool digitsOnly)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (!digitsOnly && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Stores the completed byte at `count`, growing the output by one byte when it has no room.
bool emitByte(IBuffer& out, std::uint32_t& count, std::uint8_t byte, std::uint32_t exactLen, std::uint32_t maxLen)
{
    const std::uint32_t next = count + 1;
    if ((maxLen != 0 && next > maxLen) || (exactLen != 0 && next > exactLen))
        return false;
    if (count >= out.size() && !out.resize(next))
        return false;
    out.at(count) = byte;
    count = next;
    return true;
}

// The scan of step 5 onwards; the caller clears the output when this fails.
bool scanHex(std::string_view text, IBuffer& out, bool allow0x, bool digitsOnly, int pad, std::uint32_t exactLen,
             std::uint32_t maxLen, std::string_view separators)
{
    const std::size_t end = std::min(text.find('\0'), text.size());
    std::uint32_t count = 0;
    std::uint8_t pending = 0;
    bool half = false;
    for (std::size_t i = 0; i < end; ++i) {
        const char c = upperAscii(text[i]);
        if (allow0x && c == '0' && i + 1 < end && upperAscii(text[i + 1]) == 'X') {
            if (half)
                return false;
            ++i;
            continue;
        }
        const int nibble = nibbleOf(c, digitsOnly);
        if (nibble >= 0) {
            if (half) {
                if (!emitByte(out, count, static_cast<std::uint8_t>(pending << 4 | nibble), exactLen, maxLen))
                    return false;
                half = false;
                continue;
            }
            pending = static_cast<std::uint8_t>(nibble);
            half = true;
        } else if (separators.find(c) == std::string_view::npos) {
            return false;
        }
        if (half && pad >= 0 && i + 1 == end) {
            if (!emitByte(out, count, static_cast<std::uint8_t>(pending << 4 | pad), exactLen, maxLen))
                return false;
            half = false;
        }
    }
    if (half || count == 0 || (exactLen != 0 && count != exactLen))
        return false;
    return out.resize(count);
}

// Text of hex digits only, in pairs: what messages carry. Decoded in one pass into the output; false
// (the output then unspecified) when the text is of another form, or a limit or the output's room
// would refuse it, for the general scan to decide.
bool decodePlainHex(std::string_view text, IBuffer& out, bool digitsOnly, std::uint32_t exactLen, std::uint32_t maxLen)
{
    if (digitsOnly || text.size() % 2 != 0 || text.size() / 2 > 0xFFFFFFFFu)
        return false;
    const auto count = static_cast<std::uint32_t>(text.size() / 2);
    if ((maxLen != 0 && count > maxLen) || (exactLen != 0 && count != exactLen) || !out.resize(count))
        return false;
    std::uint8_t* bytes = out.data();
    for (std::uint32_t i = 0; i < count; ++i) {
        const int high = nibbleOf(upperAscii(text[2 * i]), false);
        const int low = nibbleOf(upperAscii(text[2 * i + 1]), false);
        if (high < 0 || low < 0)
            return false;
        bytes[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

}  // namespace

bool hexToBuf(std::string_view text, IBuffer& out, bool allow0x, bool digitsOnly, char padNibble,
              std::uint32_t exactLen, std::uint32_t maxLen, std::string_view separators)
{
    out.clear();
    if (text.empty())
        return true;
    if (maxLen != 0 && maxLen < exactLen)
        return false;
    int pad = -1;
    if (padNibble != 0) {
        pad = nibbleOf(upperAscii(padNibble), false);
        if (pad < 0)
            return false;
    }
    if (decodePlainHex(text, out, digitsOnly, exactLen, maxLen))
        return true;
    const std::size_t half = text.size() / 2;
    if (half > 0xFFFFFFFFu || !out.resize(static_cast<std::uint32_t>(half)))
        out.resize(out.capacity());
    if (scanHex(text, out, allow0x, digitsOnly, pad, exactLen, maxLen, separators))
        return true;
    out.clear();
    return false;
}

void bufToHex(const void* bytes, std::int64_t len, std::string& text, bool upper)
{
    text.clear();
    if (bytes == nullptr || len <= 0)
        return;
    const char* digits = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    text.resize(static_cast<std::size_t>(len) * 2);
    for (std::int64_t i = 0; i < len; ++i) {
        text[2 * i] = digits[p[i] >> 4];
        text[2 * i + 1] = digits[p[i] & 0x0F];
    }
}

}  // namespace Dovrel
