#include "codec/text_encoding.hpp"

#include <cstdint>

namespace Dovrel {

namespace {

// One text through a converter opened for it; an empty text needs none.
bool convert(const char* to, const char* from, std::string_view in, std::string& out, std::size_t maxGrowth)
{
    out.clear();
    return in.empty() || TextConverter(to, from, maxGrowth).convert(in, out);
}

}  // namespace

bool isValidUtf8(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::uint8_t b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint8_t low = 0x80;
        std::uint8_t high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            if (b == 0xE0)
                low = 0xA0;  // overlong
            if (b == 0xED)
                high = 0x9F;  // surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            if (b == 0xF0)
                low = 0x90;  // overlong
            if (b == 0xF4)
                high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        if (n - i <= extra)
            return false;
        if (p[i + 1] < low || p[i + 1] > high)
            return false;
        for (std::size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

bool utf16ToUtf8(std::string_view utf16, std::string& utf8)
{
    // The byte-order mark is read here: a bare "UTF-16" would take host order without one, while
    // NDEF text without a mark is big-endian.
    const char* from = "UTF-16BE";
    if (utf16.starts_with("\xFF\xFE")) {
        from = "UTF-16LE";
        utf16.remove_prefix(2);
    } else if (utf16.starts_with("\xFE\xFF")) {
        utf16.remove_prefix(2);
    }
    // Two bytes become at most three; a surrogate pair of four becomes four.
    return convert("UTF-8", from, utf16, utf8, 2) && isValidUtf8(utf8);
}

bool utf8ToUtf16Be(std::string_view utf8, std::string& utf16)
{
    return convert("UTF-16BE", "UTF-8", utf8, utf16, 2);
}

}  // namespace Dovrel
