/*
 * Table-driven checks of AgeOf, which turns a reading's time, its logging period in minutes and
 * the last poll's outcome into an age in seconds, a stale flag and a reason. Each AgeCase row runs
 * as one named parameterized test against the fixed clock kNow.
 */
#include "keeper/formats/reading_age.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

constexpr std::int64_t kNow = 1765530000;

struct AgeCase {
  const char* name;
  std::int64_t reading_time;
  std::int64_t period;  // minutes
  std::optional<LastPollStatus> last_poll;
  // The expected results; reason stays empty whenever stale is false.
  std::int64_t seconds;
  bool stale;
  const char* reason;
};

const LastPollStatus kOk{"ok", 0, kNow};

// Per the rows, a reading goes stale by age past three periods (60 min gives 10800 s, 10 min gives
// 1800 s, so 1801 is stale), a period of -1 never does, and any outcome but "ok" makes even a
// fresh reading stale, with that outcome's reason.
const AgeCase kCases[] = {
    {"fresh", kNow - 720, 60, kOk, 720, false, ""},
    // Three hourly periods: stale only past 10800 s.
    {"three_periods_is_not_yet_stale", kNow - 10800, 60, kOk, 10800, false, ""},
    {"past_three_periods_is_stale", kNow - 10801, 60, kOk, 10801, true,
     "the dosimeter has logged nothing new"},
    {"a_ten_minute_period", kNow - 1801, 10, kOk, 1801, true,
     "the dosimeter has logged nothing new"},
    {"no_known_period_is_never_stale_by_age", kNow - 86400 * 365, -1, kOk, 86400 * 365, false, ""},
    {"no_poll_yet_goes_by_age", kNow - 60, 60, std::nullopt, 60, false, ""},
    {"a_failed_poll_makes_a_fresh_reading_stale", kNow - 60, 60,
     LastPollStatus{"no answer", -1, kNow}, 60, true, "the service is not answering"},
    {"a_device_status", kNow - 60, 60, LastPollStatus{"device status", 6, kNow}, 60, true,
     "the service cannot read the dosimeter (status 6)"},
    {"not_a_readout", kNow - 60, 60, LastPollStatus{"not a readout", -1, kNow}, 60, true,
     "the service's answer is not a readout"},
    {"store_failed", kNow - 60, 60, LastPollStatus{"store failed", 0, kNow}, 60, true,
     "the readings cannot be stored"},
    // A device clock ahead of the keeper's: no negative age.
    {"a_clock_ahead", kNow + 500, 60, kOk, 0, false, ""},
};

// Makes a failing case print as its name alone rather than as the struct's raw bytes.
void PrintTo(const AgeCase& c, std::ostream* out) {
  *out << c.name;
}

class ReadingAgeTest : public testing::TestWithParam<AgeCase> {};

TEST_P(ReadingAgeTest, AgeAndStaleness) {
  const AgeCase& c = GetParam();
  // Only the reading's time and period vary between cases; the other fields stay fixed.
  const ReadingAge age = AgeOf({"a", 1, 0.1, c.reading_time, c.period}, c.last_poll, kNow);
  EXPECT_EQ(age.seconds, c.seconds);
  EXPECT_EQ(age.stale, c.stale);
  EXPECT_EQ(age.reason, c.reason);
}

// Each case's name becomes its test's suffix, so names must be unique and valid identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ReadingAgeTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keeper
