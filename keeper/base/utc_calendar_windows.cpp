/*
 * gmtime_s fills the caller's tm and returns zero on success.
 */
#include "keeper/base/utc_calendar.h"

namespace keeper {

bool ToUtcCalendar(std::time_t time, std::tm* utc) {
  return gmtime_s(utc, &time) == 0;
}

}  // namespace keeper
