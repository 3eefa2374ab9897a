#pragma once
// The clock and the local calendar, for transaction times written onto cards.
#include <cstdint>

namespace platform {

struct LocalDateTime {
    int year = 0;   // e.g. 2026
    int month = 0;  // 1..12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Seconds since 1970.
std::int64_t nowSeconds();

// The local date and time of `seconds`; false when the system cannot convert it.
bool localDateTime(std::int64_t seconds, LocalDateTime& out);

}  // namespace platform
