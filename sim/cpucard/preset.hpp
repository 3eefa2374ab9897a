// A card personalised with a purse application, for scenarios and tests that want a ready card.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/field/bytes.hpp"

namespace sim::cpu {

class CpuCard;

// The application DF 1001 holds: key file 0000 with every key below set to `key`; public data 0015
// (30 bytes, writes MACed with the line-protection key); transaction log 0018 (10 records of 23 bytes);
// ED 0001 (used after the PIN) and EP 0002 (free), logging to 0018.
struct CpuPreset {
    Bytes key{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    Bytes pin{0x12, 0x34, 0x56};
    Bytes aid{'V', 'O', 'R', 'O', 'D', 'O', 'R', '.', 'E', 'D', 'E', 'P'};
    std::uint32_t ed = 0;  // as GET BALANCE answers it (the overdraw limit included)
    std::uint32_t ep = 0;
    std::uint32_t overdrawLimit = 0;
};

// Decimal digits two per byte, an odd last digit completed with F; nullopt for anything else or more
// than 12 digits.
std::optional<Bytes> packPin(std::string_view digits);

// Runs the personalisation through the card's own commands; false when the card refused one.
bool personalise(CpuCard& card, const CpuPreset& preset);

}  // namespace sim::cpu
