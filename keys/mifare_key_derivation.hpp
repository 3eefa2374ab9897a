#pragma once
// Diversified Mifare Classic sector keys (code 405): the card's UID bytes u0..u3 combined with the
// request's master value and the installation constants.
#include <array>
#include <cstddef>
#include <cstdint>

namespace key_data {

using MifareKey = std::array<std::uint8_t, 6>;

// CRC-8, polynomial x^8 + x^4 + x^3 + x^2 + 1 (0x1D), most significant bit first, no final XOR.
std::uint8_t crc8(std::uint8_t start, const std::uint8_t* bytes, std::size_t length);

// Type 0: the 6-byte key masked with the rotated UID.
MifareKey maskedKey(const std::uint8_t* uid, const MifareKey& key);
// Type 1: byte i is the CRC-8 of key0..key3 u0..u3 from the i-th start value.
MifareKey crcKey(const std::uint8_t* uid, const std::array<std::uint8_t, 4>& key);
// Type 2: the UID bits shifted across the bytes, then tied to the sector (0..15), the code and the
// dealer bytes.
MifareKey sectorKey(const std::uint8_t* uid, std::uint8_t sector, std::uint16_t code,
                    const std::array<std::uint8_t, 3>& dealer);

}  // namespace key_data
