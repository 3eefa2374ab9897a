/*
 * Wraps the C clock and the system's calendar conversion in the program's own types.
 */
#include "platform/local_time.hpp"

#include <ctime>

#include "platform/system_calendar.hpp"

namespace platform {

std::int64_t nowSeconds()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

bool localDateTime(std::int64_t seconds, LocalDateTime& out)
{
    const auto time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!toLocalCalendar(time, local))
        return false;
    // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
    out = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
    return true;
}

}  // namespace platform
