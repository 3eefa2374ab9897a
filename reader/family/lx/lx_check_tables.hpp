// The two tables mixed into the LX frame check value. Both ends of the LX
// link (reader firmware and host) must use the same values; the check value
// code indexes each with the low four bits of the running byte.
#pragma once

#include <array>
#include <cstdint>

namespace Dovrel {

inline constexpr std::array<std::uint8_t, 16> kLxCheckTableA = {0x3A, 0x91, 0x5C, 0xE7, 0x12, 0xB8, 0x6D, 0xF4,
                                                                0x27, 0x8E, 0x43, 0xD9, 0x70, 0x0B, 0xA6, 0xC5};

inline constexpr std::array<std::uint8_t, 16> kLxCheckTableB = {0x9D, 0x24, 0xE1, 0x58, 0xB3, 0x0F, 0x7A, 0xC6,
                                                                0x31, 0xAC, 0x65, 0xF2, 0x1E, 0x87, 0x4B, 0xD0};

}  // namespace Dovrel
