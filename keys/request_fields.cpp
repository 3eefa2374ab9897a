/*
 * Checks a JSON integer against signed bounds, comparing unsigned values before narrowing them.
 */
#include "keys/request_fields.hpp"

namespace key_data {

bool readInRange(const Json& number, std::int64_t low, std::int64_t high, std::int64_t& value) {
    if (number.is_number_unsigned()) {
        const std::uint64_t u = number.get<std::uint64_t>();
        // Tested first, since a negative high would cast to a huge bound.
        if (high < 0 || u > static_cast<std::uint64_t>(high)) return false;
        value = static_cast<std::int64_t>(u);
        return value >= low;
    }
    value = number.get<std::int64_t>();
    return value >= low && value <= high;
}

}  // namespace key_data
