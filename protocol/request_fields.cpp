#include "protocol/request_fields.hpp"

bool readUnsigned(const Json& request, const char* key, std::uint64_t& out) {
    if (!hasField(request, key, Json::value_t::number_unsigned)) return false;
    out = request[key].get<std::uint64_t>();
    return true;
}

bool readUnsigned8(const Json& request, const char* key, std::uint8_t& out) {
    if (!hasField(request, key, Json::value_t::number_unsigned)) return false;
    out = static_cast<std::uint8_t>(request[key].get<std::uint64_t>());
    return true;
}

bool readUnsignedInt32(const Json& request, const char* key, std::int32_t& out) {
    if (!hasField(request, key, Json::value_t::number_unsigned)) return false;
    out = lowInt32(request[key]);
    return true;
}

bool readInt32(const Json& request, const char* key, std::int32_t& out) {
    if (!hasField(request, key, Json::value_t::number_integer)) return false;
    out = lowInt32(request[key]);
    return true;
}

bool readInt8(const Json& request, const char* key, std::int8_t& out) {
    std::int32_t value = 0;
    if (!readInt32(request, key, value)) return false;
    out = static_cast<std::int8_t>(value);
    return true;
}

bool readBool(const Json& request, const char* key, bool& out) {
    if (!hasField(request, key, Json::value_t::boolean)) return false;
    out = request[key].get<bool>();
    return true;
}

bool readString(const Json& request, const char* key, std::string& out) {
    if (!hasField(request, key, Json::value_t::string)) return false;
    out = request[key].get<std::string>();
    return true;
}

bool optionalBool(const Json& request, const char* key) {
    bool value = false;
    return readBool(request, key, value) && value;
}
