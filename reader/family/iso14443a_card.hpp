// The record of one ISO 14443-A card found in the field, as the families' anticollision fills it.
#pragma once

#include <array>
#include <cstdint>

struct Iso14443ACard {
    std::array<std::uint8_t, 10> uid{};  // card order, cascade tags removed; unused bytes 0
    std::uint32_t uidLen = 0;            // 4, 7 or 10; 0 = no card
    std::uint16_t atqa = 0;              // first received byte in the low half
    std::uint8_t sak = 0;                // SAK of the last cascade level
};
