// The typed readers of request fields that every command group uses. The field readers return false
// when the field is missing or of the wrong type, which the groups answer as a protocol violation; the
// value readers then take a field already checked for its type and return false when its value does not
// fit, which the groups answer with an error code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "codec/buffer.hpp"
#include "codec/hex.hpp"
#include "protocol/envelope.hpp"

// An unsigned field taken whole.
bool readUnsigned(const Json& request, const char* key, std::uint64_t& out);
// An unsigned field taken as its low 8 bits.
bool readUnsigned8(const Json& request, const char* key, std::uint8_t& out);
// An unsigned field taken as a 32-bit signed value.
bool readUnsignedInt32(const Json& request, const char* key, std::int32_t& out);
// An integer field (signed or unsigned) taken as a 32-bit signed value.
bool readInt32(const Json& request, const char* key, std::int32_t& out);
// An integer field taken as its low 8 bits, signed.
bool readInt8(const Json& request, const char* key, std::int8_t& out);
bool readBool(const Json& request, const char* key, bool& out);
bool readString(const Json& request, const char* key, std::string& out);
// A string field seen in place: `out` is valid while the request lives.
bool readString(const Json& request, const char* key, std::string_view& out);
// An optional boolean: false when absent or not a boolean.
bool optionalBool(const Json& request, const char* key);

// An integer field that must lie within [low, high].
bool readInRange(const Json& number, std::int64_t low, std::int64_t high, std::int64_t& value);

// A hex text field read into a zeroed fixed area; bytes the text does not supply stay 0, and a text
// longer than the area does not read.
template <std::size_t N>
bool readHexArea(const Json& text, std::array<std::uint8_t, N>& area)
{
    area.fill(0);
    Dovrel::BindBuf out(area.data(), static_cast<std::uint32_t>(N));
    return Dovrel::hexToBuf(text.get_ref<const std::string&>(), out);
}

// A hex text field of exactly N bytes; false when it does not read or has another length.
template <std::size_t N>
bool readHexExact(const Json& text, std::array<std::uint8_t, N>& bytes)
{
    Dovrel::BindBuf out(bytes.data(), static_cast<std::uint32_t>(N));
    return Dovrel::hexToBuf(text.get_ref<const std::string&>(), out, true, false, 0, static_cast<std::uint32_t>(N));
}
