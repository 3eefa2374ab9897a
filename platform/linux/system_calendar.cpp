/*
 * Converts through localtime_r, which fills the caller's tm rather than a shared static one.
 */
#include "platform/system_calendar.hpp"

namespace platform {

bool toLocalCalendar(std::time_t time, std::tm& local)
{
    return localtime_r(&time, &local) != nullptr;
}

}  // namespace platform
