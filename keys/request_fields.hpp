#pragma once
// Reading the fields of a key-data request into fixed areas.
#include <array>
#include <cstdint>

#include "codec/buffer.hpp"
#include "codec/hex.hpp"
#include "protocol/envelope.hpp"

namespace key_data {

// A hex text field (already checked to be a string) read into a zeroed fixed area; bytes the text
// does not supply stay 0, and a text longer than the area does not read.
template <std::size_t N>
bool readHexArea(const Json& text, std::array<std::uint8_t, N>& area) {
    area.fill(0);
    Dovrel::BindBuf out(area.data(), static_cast<std::uint32_t>(N));
    return Dovrel::hexToBuf(text.get_ref<const std::string&>(), out);
}

// An integer field (already checked to be one) that must lie within [low, high].
bool readInRange(const Json& number, std::int64_t low, std::int64_t high, std::int64_t& value);

}  // namespace key_data
