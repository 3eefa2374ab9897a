/*
 * Converts between the access bytes of a sector trailer and a readable text, and checks the
 * redundancy in those bytes. Both directions work through three nibbles, one each for C1, C2 and
 * C3, in which bit k belongs to block k. Bytes to text demands a consistent input first, while
 * text to bytes creates the inverted copies itself, so its result passes the same check.
 */
#include "card/mifare_access_bits.hpp"

#include <cstdio>

namespace Dovrel {

namespace {

constexpr std::size_t kTextLength = 15;
// Where C1, C2 and C3 of block k stand in the text: 4k, 4k + 1, 4k + 2.
constexpr std::size_t kBlockStride = 4;
constexpr std::uint8_t kByte9 = 0x69;

std::uint8_t high(std::uint8_t byte)
{
    return static_cast<std::uint8_t>(byte >> 4);
}

std::uint8_t low(std::uint8_t byte)
{
    return static_cast<std::uint8_t>(byte & 0x0F);
}

// Flips all eight bits, so callers take the nibble they need with high() or low().
std::uint8_t inverse(std::uint8_t byte)
{
    return static_cast<std::uint8_t>(~byte);
}

unsigned bitOf(std::uint8_t nibbles, int k)
{
    return (nibbles >> k) & 1u;
}

}  // namespace

bool accessBitsConsistent(std::span<const std::uint8_t, 3> bytes)
{
    const std::uint8_t b6 = bytes[0];
    const std::uint8_t b7 = bytes[1];
    const std::uint8_t b8 = bytes[2];
    // For FF 07 80 the comparisons are 0 with 0 for C1, 0 with 0 for C2, and 8 ^ 7 = F for C3, so
    // the bytes are consistent.
    return high(b7) == low(inverse(b6)) && high(inverse(b6)) == low(b8) && (high(b8) ^ low(b7)) == 0x0F;
}

bool accessBitsToText(const AccessBytes& power, std::string& text)
{
    if (!accessBitsConsistent(std::span<const std::uint8_t, 3>(power.data(), 3)))
        return false;
    const std::uint8_t c1 = high(power[1]);
    const std::uint8_t c2 = high(inverse(power[0]));
    const std::uint8_t c3 = high(power[2]);
    char out[kTextLength + 1];
    // FF 07 80 gives C1 = 0, C2 = 0 and C3 = 8, hence "000|000|000|001".
    std::snprintf(out, sizeof out, "%u%u%u|%u%u%u|%u%u%u|%u%u%u", bitOf(c1, 0), bitOf(c2, 0), bitOf(c3, 0),
                  bitOf(c1, 1), bitOf(c2, 1), bitOf(c3, 1), bitOf(c1, 2), bitOf(c2, 2), bitOf(c3, 2), bitOf(c1, 3),
                  bitOf(c2, 3), bitOf(c3, 3));
    text.assign(out);
    return text.size() == kTextLength;
}

bool textToAccessBits(std::string_view text, AccessBytes& power)
{
    if (text.size() != kTextLength)
        return false;
    std::uint8_t c1 = 0;
    std::uint8_t c2 = 0;
    std::uint8_t c3 = 0;
    for (int k = 0; k < 4; ++k) {
        // Steps over the separators at 3, 7 and 11 without checking them.
        const std::size_t at = kBlockStride * static_cast<std::size_t>(k);
        c1 |= static_cast<std::uint8_t>((text[at] == '1') << k);
        c2 |= static_cast<std::uint8_t>((text[at + 1] == '1') << k);
        c3 |= static_cast<std::uint8_t>((text[at + 2] == '1') << k);
    }
    power[0] = inverse(static_cast<std::uint8_t>(c2 << 4 | c1));
    power[1] = static_cast<std::uint8_t>(c1 << 4 | low(inverse(c3)));
    power[2] = static_cast<std::uint8_t>(c3 << 4 | c2);
    power[3] = kByte9;
    return true;
}

}  // namespace Dovrel
