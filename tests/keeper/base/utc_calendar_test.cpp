/*
 * Checks that ToUtcCalendar fills a struct tm in UTC. The cases cover the epoch, a leap day, and
 * the first and last second of an hour.
 */
#include "keeper/base/utc_calendar.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

struct CalendarCase {
  std::time_t time;
  int year, month, day, hour, minute, second;  // month 1-12
};

TEST(UtcCalendarTest, GivesTheFieldsInUtc) {
  const CalendarCase cases[] = {
      {0, 1970, 1, 1, 0, 0, 0},
      {951782400, 2000, 2, 29, 0, 0, 0},
      {1396440000, 2014, 4, 2, 12, 0, 0},
      {1396443599, 2014, 4, 2, 12, 59, 59},
  };
  for (const CalendarCase& c : cases) {
    std::tm utc{};
    ASSERT_TRUE(ToUtcCalendar(c.time, &utc)) << c.time;
    // struct tm counts years from 1900 and months from 0, hence the additions.
    EXPECT_EQ(utc.tm_year + 1900, c.year) << c.time;
    EXPECT_EQ(utc.tm_mon + 1, c.month) << c.time;
    EXPECT_EQ(utc.tm_mday, c.day) << c.time;
    EXPECT_EQ(utc.tm_hour, c.hour) << c.time;
    EXPECT_EQ(utc.tm_min, c.minute) << c.time;
    EXPECT_EQ(utc.tm_sec, c.second) << c.time;
  }
}

}  // namespace
}  // namespace keeper
