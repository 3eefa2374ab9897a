/*
 * Finds a request field by key and JSON type through findField, then converts it to the width the
 * caller asked for. The narrow readers build on the wider ones, and `out` is written only after
 * the lookup succeeded, so a false return leaves the caller's value as it was. readInRange takes a
 * number already found instead of a key, and refuses what lies outside its limits, where the
 * narrowing readers cut down to the low bits.
 */
#include "protocol/request_fields.hpp"

namespace {

constexpr auto kUnsigned = Json::value_t::number_unsigned;
constexpr auto kInteger = Json::value_t::number_integer;

}  // namespace

bool readUnsigned(const Json& request, const char* key, std::uint64_t& out)
{
    const Json* field = findField(request, key, kUnsigned);
    if (field == nullptr)
        return false;
    out = field->get<std::uint64_t>();
    return true;
}

bool readUnsigned8(const Json& request, const char* key, std::uint8_t& out)
{
    std::uint64_t value = 0;
    if (!readUnsigned(request, key, value))
        return false;
    // No range check: 300 is stored as 44 and still counts as read.
    out = static_cast<std::uint8_t>(value);
    return true;
}

bool readUnsignedInt32(const Json& request, const char* key, std::int32_t& out)
{
    const Json* field = findField(request, key, kUnsigned);
    if (field == nullptr)
        return false;
    out = lowInt32(*field);
    return true;
}

bool readInt32(const Json& request, const char* key, std::int32_t& out)
{
    const Json* field = findField(request, key, kInteger);
    if (field == nullptr)
        return false;
    out = lowInt32(*field);
    return true;
}

bool readInt8(const Json& request, const char* key, std::int8_t& out)
{
    std::int32_t value = 0;
    if (!readInt32(request, key, value))
        return false;
    // The low 8 bits are taken as signed, so 200 arrives as -56.
    out = static_cast<std::int8_t>(value);
    return true;
}

bool readBool(const Json& request, const char* key, bool& out)
{
    const Json* field = findField(request, key, Json::value_t::boolean);
    if (field == nullptr)
        return false;
    out = field->get<bool>();
    return true;
}

bool readString(const Json& request, const char* key, std::string& out)
{
    std::string_view text;
    if (!readString(request, key, text))
        return false;
    out = text;
    return true;
}

bool readString(const Json& request, const char* key, std::string_view& out)
{
    const Json* field = findField(request, key, Json::value_t::string);
    if (field == nullptr)
        return false;
    // Must bind to the string inside the request; a copy would die here and leave the view
    // dangling.
    out = field->get_ref<const std::string&>();
    return true;
}

bool optionalBool(const Json& request, const char* key)
{
    bool value = false;
    return readBool(request, key, value) && value;
}

bool readInRange(const Json& number, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    if (number.is_number_unsigned()) {
        const std::uint64_t u = number.get<std::uint64_t>();
        // The sign of `high` is tested first because -1 cast to unsigned would become the largest
        // value and let everything through.
        if (high < 0 || u > static_cast<std::uint64_t>(high))
            return false;
        value = static_cast<std::int64_t>(u);
        return value >= low;
    }
    value = number.get<std::int64_t>();
    return value >= low && value <= high;
}
