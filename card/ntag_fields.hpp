// The named fields of the NTAG213/215/216 structures the page-tag commands decode and encode: the two
// configuration pages, the static lock bytes of page 2, the dynamic lock page of each model, and the
// password pages. A field is a run of bits of one byte; a one-bit field is a flag.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace Dovrel {

struct NtagField {
    const char* name;
    std::uint8_t byte;
    std::uint8_t shift;
    std::uint8_t width;     // 1: a flag
    bool optional = false;  // may be left out of a write: 0
};

struct NtagFieldMap {
    std::uint8_t page;   // where it lies on the tag; the caller names the configuration pages
    std::uint8_t pages;  // 1 or 2
    std::span<const NtagField> fields;
    // What a write starts from: bits no field names are written as these.
    std::array<std::uint8_t, 8> written{};
};

const NtagFieldMap& ntagConfiguration();
const NtagFieldMap& ntagStaticLock();
// The dynamic lock page of NTAG213, 215 or 216 (`ver` 213, 215, 216); null for another model.
const NtagFieldMap* ntagDynamicLock(int ver);

std::uint32_t fieldValue(std::span<const std::uint8_t> bytes, const NtagField& field);
// Only the field's bits change; a value wider than the field keeps its low bits.
void setFieldValue(std::span<std::uint8_t> bytes, const NtagField& field, std::uint32_t value);

// The PWD page and the PACK page: the password, the PACK high byte first, two zero bytes.
std::array<std::uint8_t, 8> ntagPasswordPages(std::span<const std::uint8_t, 4> password, std::uint16_t pack);

}  // namespace Dovrel
