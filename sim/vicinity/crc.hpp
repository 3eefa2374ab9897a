// The frame check of ISO/IEC 15693 (the CRC-16 of ISO/IEC 13239): reflected polynomial 0x8408,
// preset FFFF, sent complemented, least significant byte first.
#pragma once

#include <cstdint>
#include <span>

#include "sim/field/bytes.hpp"

namespace sim::iso15693 {

std::uint16_t crc(std::span<const std::uint8_t> bytes);
void appendCrc(Bytes& frame);
// A frame of at least the two check bytes whose last two bytes are the CRC of the rest.
bool crcValid(std::span<const std::uint8_t> frame);

}  // namespace sim::iso15693
