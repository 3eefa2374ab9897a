/*
 * Turns hex text into bytes in one pass, holding the first digit of a pair until its second
 * arrives.
 */
#include "sim/field/bytes.hpp"

namespace sim {

namespace {

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<Bytes> parseHex(std::string_view text)
{
    Bytes out;
    // -1 means no digit is waiting. "1A:2B" gives 1A 2B, "1:A" fails at the colon, and "1A2" fails
    // at the end with 2 left over.
    int high = -1;
    for (char c : text) {
        if (c == ' ' || c == ':') {
            if (high >= 0)
                return std::nullopt;  // a separator inside a byte pair
            continue;
        }
        const int value = hexValue(c);
        if (value < 0)
            return std::nullopt;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | value));
            high = -1;
        }
    }
    if (high >= 0)
        return std::nullopt;
    return out;
}

}  // namespace sim
