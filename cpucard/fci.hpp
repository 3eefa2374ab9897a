// The file control information a SELECT answers: DF name (84) and the proprietary template (A5) with
// its SFI (88), version (9F08) and issuer data (9F0C or BF0C).
#pragma once

#include <array>
#include <cstdint>

namespace Dovrel::cos_7816 {

struct Fci {
    bool hasDfName = false;
    std::uint8_t dfNameLength = 0;
    std::array<std::uint8_t, 16> dfName{};
    bool hasProprietary = false;
    std::uint8_t proprietaryLength = 0;
    std::array<std::uint8_t, 255> proprietary{};
    bool hasSfi = false;
    std::uint8_t sfi = 0;
    bool hasVersion = false;
    std::uint8_t version = 0;
    bool hasIssuerData = false;
    std::uint8_t issuerDataLength = 0;
    std::array<std::uint8_t, 252> issuerData{};
};

// Clears `fci`, then reads a response that starts with 6F; the first element it does not know, or one
// that overruns its template, ends the scan.
void parseFci(const std::uint8_t* data, std::uint32_t length, Fci& fci);

}  // namespace Dovrel::cos_7816
