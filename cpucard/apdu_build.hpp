// Writing a command APDU into a CPU card's APDU buffer, by case, and running key steps through the
// record's provider or the card's own `crypt`.
#pragma once

#include <cstdint>

#include "cpucard/icpu_cos_reader.hpp"

namespace Dovrel {

struct ApduHeader {
    std::uint8_t cla;
    std::uint8_t ins;
    std::uint8_t p1;
    std::uint8_t p2;
};

// Case 0: Lc and the data, or a single 00 without data (length at most 255).
void putCommand(IBuffer& apdu, ApduHeader header, const std::uint8_t* data, std::uint32_t length);
// Case 1: Le alone.
void putExpect(IBuffer& apdu, ApduHeader header, std::uint8_t le);
// Case 2: Lc, the data, Le.
void putCommandExpect(IBuffer& apdu, ApduHeader header, const std::uint8_t* data, std::uint32_t length,
                      std::uint8_t le);

// Writes and sends in one go.
cos_err::SW sendCommand(ICpuCosReader& reader, ApduHeader header, const std::uint8_t* data, std::uint32_t length,
                        const cos_7816::_KeyData* key = nullptr);
cos_err::SW sendExpect(ICpuCosReader& reader, ApduHeader header, std::uint8_t le,
                       const cos_7816::_KeyData* key = nullptr);
cos_err::SW sendCommandExpect(ICpuCosReader& reader, ApduHeader header, const std::uint8_t* data, std::uint32_t length,
                              std::uint8_t le);

// The record's provider when the page keeps the key, else the reader's `crypt`.
cos_err::SW cryptFor(ICpuCosReader& reader, cos_7816::ProviderCbType operation, const cos_7816::_KeyData& key,
                     const std::uint8_t* iv, IBuffer& buffer);

}  // namespace Dovrel
