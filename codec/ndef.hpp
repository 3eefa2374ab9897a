#pragma once
// NFC Data Exchange Format: records in memory and on the wire, and their JSON form for pages.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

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

// The `dataType` of a record's JSON form.
enum class NdefDataType : std::uint8_t {
    Empty = 0,        // empty payload
    Printable = 1,    // payload of printable ASCII only, shown as text
    Binary = 2,       // any other payload, shown in hex
    Uri = 3,          // URI record, shown as the full URI
    Text = 4,         // Text record, shown as {utf16, lang, text}
    SmartPoster = 5,  // Smart Poster, shown as its nested records
};

// Smart Posters nest records; deeper nesting than this is not decoded or built, so hostile input
// cannot exhaust the stack.
constexpr int kMaxNdefNesting = 16;

// Splits a message into records. With `strict`, a record with ME must end the bytes and a length past
// the end fails; without it, the records read so far are kept and up to two trailing bytes ignored.
bool parseNdef(std::string_view bytes, std::vector<NdefRecord>& records, bool strict);

// One JSON object per record; payloads that do not decode are shown as text or hex. Never fails.
nlohmann::json ndefToJson(const std::vector<NdefRecord>& records, bool strict);

// Appends the records of a JSON array to `out`: 0, 105 for hex that does not parse, 112 for missing or
// mistyped keys and encoding failures. On failure `out` is left as it was.
int ndefFromJson(const nlohmann::json& array, IBuffer& out);

// Appends the wire form of one record (SR follows the payload length). False, with `out` unchanged,
// when an append fails or the type or id is longer than its one-byte length field can say.
bool serializeRecord(const NdefRecord& record, IBuffer& out);

}  // namespace Dovrel
