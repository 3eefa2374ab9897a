// The access bytes of a Mifare Classic sector trailer (bytes 6..9) and their text form "C1C2C3|...|..."
// for blocks 0..3. Byte 6 holds NOT C2 and NOT C1, byte 7 C1 and NOT C3, byte 8 C3 and C2 (high nibble
// first); bit k of each nibble belongs to block k; byte 9 is free for data.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace Dovrel {

using AccessBytes = std::array<std::uint8_t, 4>;

// Trailer bytes 6, 7 and 8 hold every access bit next to its inverse.
bool accessBitsConsistent(std::span<const std::uint8_t, 3> bytes6to8);

// The text of the four access bytes (byte 9 is ignored): 15 characters; false, leaving text alone,
// when the bits are inconsistent.
bool accessBitsToText(const AccessBytes& power, std::string& text);

// The access bytes of a 15-character text (characters 0-2 are C1 C2 C3 of block 0, 4-6 of block 1, ...;
// '1' is 1, anything else 0); byte 9 becomes 69. False, leaving power alone, for another length.
bool textToAccessBits(std::string_view text, AccessBytes& power);

}  // namespace Dovrel
