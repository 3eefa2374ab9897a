/*
 * Converts between the packed bytes of an NTAG structure and a JSON object, with one field map
 * driving both directions. A one-bit field is a boolean, so its type must match when it is read
 * back.
 */
#include "rf/pagetag/ntag_json.hpp"

#include <algorithm>

#include "protocol/request_fields.hpp"

void ntagFieldsToJson(std::span<const std::uint8_t> bytes, const Dovrel::NtagFieldMap& map, Json& object)
{
    for (const Dovrel::NtagField& field : map.fields) {
        const std::uint32_t value = Dovrel::fieldValue(bytes, field);
        if (field.width == 1) {
            object[field.name] = value != 0;
        } else {
            object[field.name] = value;
        }
    }
}

bool ntagFieldsFromJson(const Json& object, const Dovrel::NtagFieldMap& map, std::span<std::uint8_t> bytes)
{
    // Bits that no field covers keep the value from map.written, which must hold at least
    // bytes.size() bytes. On a false return the area is partly filled and must be dropped.
    std::copy_n(map.written.begin(), bytes.size(), bytes.begin());
    for (const Dovrel::NtagField& field : map.fields) {
        std::uint32_t value = 0;
        if (field.width == 1) {
            bool on = false;
            if (!readBool(object, field.name, on))
                return false;
            value = on ? 1 : 0;
        } else {
            std::uint8_t number = 0;
            if (!readUnsigned8(object, field.name, number) && !field.optional)
                return false;
            value = number;
        }
        Dovrel::setFieldValue(bytes, field, value);
    }
    return true;
}
