#pragma once
// TEA, XTEA and XXTEA (corrected block TEA) over big-endian 32-bit words: data words and the four key
// words are read most significant byte first. All work in place and allocate nothing.
#include <cstdint>

namespace Dovrel::tea {

struct Key {
    std::uint32_t k[4];
};

// The key words of the first 16 key bytes.
Key loadKey(const std::uint8_t* bytes);

// One 8-byte block.
void teaEncipher(std::uint8_t* block, const Key& key, int cycles);
void teaDecipher(std::uint8_t* block, const Key& key, int cycles);
void xteaEncipher(std::uint8_t* block, const Key& key, int cycles);
void xteaDecipher(std::uint8_t* block, const Key& key, int cycles);

// One XXTEA block of `words` 32-bit words (at least two).
void xxteaEncipher(std::uint8_t* bytes, std::uint32_t words, const Key& key, int cycles);
void xxteaDecipher(std::uint8_t* bytes, std::uint32_t words, const Key& key, int cycles);

}  // namespace Dovrel::tea
