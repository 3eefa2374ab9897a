// The state of one PBOC purse transaction between its two steps: what the page asked for, what the
// card answered to INITIALIZE, the derived session key and the MACs and TACs of both steps.
#pragma once

#include <array>
#include <cstdint>

#include "cpucard/key_data.hpp"

namespace Dovrel::cos_pboc {

using Mac4 = std::array<std::uint8_t, 4>;

struct PurseOrder {
    std::array<std::uint8_t, 6> terminal{};
    std::uint32_t amount = 0;  // type 7: the new overdraw limit
    std::int64_t time = 0;     // seconds since 1970; 0: now
    std::uint8_t type = 0;
    std::uint32_t oldBalance = 0;
    std::int64_t newBalance = 0;
    std::uint16_t seq = 0;
    std::uint8_t keyVer = 0;
    std::uint8_t keyFlag = 0;
    std::array<std::uint8_t, 7> bcdTime{};  // century, year, month, day, hour, minute, second
    cos_7816::_KeyData sessionKey;
    std::uint32_t limit = 0;
    Mac4 expectedTac{};
    Mac4 mac{};
    Mac4 commitTac{};
    Mac4 commitMac{};
};

// 4-byte MACs travel as numbers: their bytes read little-endian.
inline std::uint32_t macNumber(const Mac4& mac)
{
    return std::uint32_t{mac[0]} | std::uint32_t{mac[1]} << 8 | std::uint32_t{mac[2]} << 16 |
           std::uint32_t{mac[3]} << 24;
}

inline Mac4 macFromNumber(std::uint32_t number)
{
    return {static_cast<std::uint8_t>(number), static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16), static_cast<std::uint8_t>(number >> 24)};
}

}  // namespace Dovrel::cos_pboc
