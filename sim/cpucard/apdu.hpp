// A command APDU as the card reads it (ISO/IEC 7816-3 cases 1 to 4, short lengths) and the status words
// it answers with.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "sim/field/bytes.hpp"

namespace sim::cpu {

using Sw = std::uint16_t;

namespace sw {
constexpr Sw ok = 0x9000;
constexpr Sw wrongLength = 0x6700;
constexpr Sw smNotSupported = 0x6882;
constexpr Sw incompatibleFile = 0x6981;
constexpr Sw securityStatus = 0x6982;
constexpr Sw blocked = 0x6983;
constexpr Sw noChallenge = 0x6984;
constexpr Sw conditions = 0x6985;
constexpr Sw noCurrentEf = 0x6986;
constexpr Sw smMissing = 0x6987;
constexpr Sw smWrong = 0x6988;
constexpr Sw wrongData = 0x6A80;
constexpr Sw appBlocked = 0x6A81;  // also every answer of a blocked card
constexpr Sw fileNotFound = 0x6A82;
constexpr Sw recordNotFound = 0x6A83;
constexpr Sw noSpace = 0x6A84;
constexpr Sw wrongP1P2 = 0x6A86;
constexpr Sw keyNotFound = 0x6A88;
constexpr Sw exists = 0x6A89;
constexpr Sw wrongOffset = 0x6B00;
constexpr Sw unknownIns = 0x6D00;
constexpr Sw unknownClass = 0x6E00;
constexpr Sw macInvalid = 0x9302;
constexpr Sw appBlockedForever = 0x9303;
constexpr Sw insufficientFunds = 0x9401;
constexpr Sw counterAtMaximum = 0x9402;
constexpr Sw keyIndexNotSupported = 0x9403;
constexpr Sw proofNotAvailable = 0x9406;
constexpr Sw triesLeft(unsigned n)
{
    return static_cast<Sw>(0x63C0 | (n & 0x0F));
}
constexpr Sw exactLength(std::size_t n)
{
    return static_cast<Sw>(0x6C00 | (n & 0xFF));
}
}  // namespace sw

struct Apdu {
    std::uint8_t cla = 0;
    std::uint8_t ins = 0;
    std::uint8_t p1 = 0;
    std::uint8_t p2 = 0;
    Bytes data;                     // Lc bytes
    std::optional<std::size_t> le;  // 1..256 (00 means 256)

    bool secured() const { return (cla & 0x04) != 0; }
    // The number of response bytes asked for, 256 for Le 00 and for no Le at all.
    std::size_t expected() const { return le.value_or(256); }
};

// nullopt when the lengths do not add up (Lc 00, or bytes left over or missing).
std::optional<Apdu> parseApdu(std::span<const std::uint8_t> command);

}  // namespace sim::cpu
