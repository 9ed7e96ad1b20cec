// The calendar fields of a time in UTC; the thread-safe call differs by platform.
#pragma once

#include <ctime>

namespace keeper {

// False when the time cannot be shown in the calendar.
bool ToUtcCalendar(std::time_t time, std::tm* utc);

}  // namespace keeper
