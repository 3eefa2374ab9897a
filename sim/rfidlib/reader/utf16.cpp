/*
 * Converts text both ways between UTF-16 code units and UTF-8, one code point at a time. Towards
 * UTF-8, surrogate pairs are joined before encoding, and the result is handed back only once the
 * terminating zero is met. Towards UTF-16, the lead byte sets the sequence length and code points
 * from 0x10000 up are split into pairs.
 */
#include "sim/rfidlib/reader/utf16.hpp"

namespace sim::rfidlib {

namespace {

// Picks the shortest form for the code point: 0x20AC takes the three-byte branch and becomes E2 82
// AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | c >> 6);
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | c >> 12);
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | c >> 18);
        out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
        out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::optional<std::string> utf8FromUtf16(const std::uint16_t* text, std::size_t maxUnits)
{
    if (!text)
        return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < maxUnits; ++i) {
        const char32_t unit = text[i];
        if (unit == 0)
            return out;
        // A low half is consumed together with its high half below, so one met here has no
        // partner.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            const char32_t low = text[i + 1];
            if (low < 0xDC00 || low > 0xDFFF)
                return std::nullopt;
            // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            ++i;
        } else {
            appendUtf8(out, unit);
        }
    }
    return std::nullopt;
}

std::u16string utf16FromUtf8(std::string_view text)
{
    std::u16string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        // The mask strips the length marker: 0x1F, 0x0F or 0x07 for one, two or three continuation
        // bytes.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < text.size(); ++k)
            c = c << 6 | (text[i + k] & 0x3F);
        i += extra + 1;
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace sim::rfidlib
