/*
 * Converts a time to local calendar fields; false when localtime_s rejects it.
 */
#include "platform/system_calendar.hpp"

namespace platform {

bool toLocalCalendar(std::time_t time, std::tm& local)
{
    return localtime_s(&local, &time) == 0;
}

}  // namespace platform
