// Typed reads of request fields. Each returns false when the field is missing or of the wrong type,
// which the handlers answer by closing the connection.
#pragma once

#include <cstdint>
#include <string>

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
// An optional boolean: false when absent or not a boolean.
bool optionalBool(const Json& request, const char* key);
