/*
 * Checks ParseDuration and DurationText both ways. A whole positive count followed by one unit
 * letter s, m or h is read as seconds, up to 8784 hours. A duration is written in the largest of
 * those units that divides it exactly.
 */
#include "keeper/base/duration_text.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

TEST(DurationTextTest, ReadsSecondsMinutesAndHours) {
  const std::pair<const char*, long long> cases[] = {
      {"1s", 1}, {"30s", 30}, {"10m", 600}, {"2h", 7200}, {"8784h", 8784 * 3600}};
  for (const auto& [text, seconds] : cases) {
    const auto duration = ParseDuration(text);
    ASSERT_TRUE(duration) << text;
    EXPECT_EQ(duration->count(), seconds) << text;
  }
}

TEST(DurationTextTest, RefusesWhatIsNotADuration) {
  // Refused: zero, a sign, a fraction, a space, a bare number or unit, more than 8784 hours, and a
  // count too large for its type.
  for (const char* text :
       {"", "s", "5", "0s", "-1s", "+1s", "1.5h", "1x", "1 s", "8785h", "99999999999999999999s"}) {
    EXPECT_FALSE(ParseDuration(text)) << text;
  }
}

TEST(DurationTextTest, WritesTheShortestExactForm) {
  // 90 seconds is no whole number of minutes, so it stays in seconds; 5400 seconds is 90 minutes
  // but not a whole number of hours.
  const std::pair<long long, const char*> cases[] = {{0, "0s"},    {1, "1s"},     {59, "59s"},
                                                     {60, "1m"},   {90, "90s"},   {300, "5m"},
                                                     {3600, "1h"}, {5400, "90m"}, {21600, "6h"}};
  for (const auto& [seconds, text] : cases) {
    EXPECT_EQ(DurationText(std::chrono::seconds(seconds)), text) << seconds;
  }
}

}  // namespace
}  // namespace keeper
