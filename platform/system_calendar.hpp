#pragma once
// Inside platform/: each system's thread-safe conversion of a time to the local calendar.
#include <ctime>

namespace platform {

bool toLocalCalendar(std::time_t time, std::tm& local);

}  // namespace platform
