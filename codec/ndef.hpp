#pragma once
// NFC Data Exchange Format: records in memory and on the wire.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "codec/buffer.hpp"

namespace Dovrel {

namespace NdefFlag {
constexpr std::uint8_t MB = 0x80;  // message begin
constexpr std::uint8_t ME = 0x40;  // message end
constexpr std::uint8_t CF = 0x20;  // chunk
constexpr std::uint8_t SR = 0x10;  // short record: one-byte payload length
constexpr std::uint8_t IL = 0x08;  // id length present
constexpr std::uint8_t TnfMask = 0x07;
constexpr std::uint8_t TnfWellKnown = 0x01;
}  // namespace NdefFlag

struct NdefRecord {
    std::uint8_t header = 0;
    std::string type;
    std::string id;  // empty when IL is clear
    std::string payload;
};

// Splits a message into records. With `strict`, a record with ME must end the bytes and a length past
// the end fails; without it, the records read so far are kept and up to two trailing bytes ignored.
bool parseNdef(std::string_view bytes, std::vector<NdefRecord>& records, bool strict);

// Appends the wire form of one record (SR follows the payload length). False, with `out` unchanged,
// when an append fails or the type or id is longer than its one-byte length field can say.
bool serializeRecord(const NdefRecord& record, IBuffer& out);

}  // namespace Dovrel
