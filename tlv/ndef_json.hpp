#pragma once
// The JSON form of NDEF records that pages read and write: the decoded view of each payload, and the
// records built back from it.
#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "codec/buffer.hpp"
#include "codec/ndef.hpp"

namespace Dovrel {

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

// One JSON object per record; payloads that do not decode are shown as text or hex. Never fails.
nlohmann::json ndefToJson(const std::vector<NdefRecord>& records, bool strict);

// Appends the records of a JSON array to `out`: 0, 105 for hex that does not parse, 112 for missing or
// mistyped keys and encoding failures. On failure `out` is left as it was.
int ndefFromJson(const nlohmann::json& array, IBuffer& out);

}  // namespace Dovrel
