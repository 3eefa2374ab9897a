#pragma once
// The TLV blocks of a Type 2 tag's data area.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/buffer.hpp"

namespace Dovrel {

namespace TlvType {
constexpr std::uint8_t Null = 0x00;         // one byte; a run of them is one record holding the run
constexpr std::uint8_t NdefMessage = 0x03;  // value is an NDEF message
constexpr std::uint8_t Terminator = 0xFE;   // one byte; ends the area
}  // namespace TlvType

struct TlvRecord {
    std::uint8_t type = 0;
    std::string value;

    bool operator==(const TlvRecord&) const = default;
};

// The longest value a TLV length field can state (0xFF then two bytes).
constexpr std::size_t kMaxTlvValue = 0xFFFF;

// Splits an area into TLVs up to a terminator. A length or value past the end fails with `strict`;
// without it the records read so far are kept.
bool parseTlv(const std::uint8_t* bytes, std::uint32_t len, std::vector<TlvRecord>& records, bool strict);

// Appends the wire form of the records, stopping after a terminator. False, with `out` unchanged, when
// a value is longer than kMaxTlvValue, a NULL record holds a non-zero byte, or an append fails.
bool buildTlv(const std::vector<TlvRecord>& records, IBuffer& out);

}  // namespace Dovrel
