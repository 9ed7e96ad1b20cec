#include "keeper/poll/poll_schedule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace keeper {
namespace {

using std::chrono::seconds;

constexpr std::int64_t kStart = 1765530000;  // 2025-12-12 09:00:00 UTC, the keeper's clock
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kDay = 86400;

PollOutcomeForSchedule Seen(long long period_minutes, std::int64_t newest_time) {
  return {false, period_minutes, newest_time};
}
const PollOutcomeForSchedule kFailed{true, std::nullopt, std::nullopt};

// One poll after another, each with the wait it must give.
struct Step {
  std::int64_t now;
  PollOutcomeForSchedule outcome;
  std::int64_t wait;
};

struct StepsCase {
  const char* name;
  std::optional<seconds> every;
  std::vector<Step> steps;
};

const StepsCase kStepCases[] = {
    // Knowing nothing of the phase, the first poll aims at half a period, a margin late.
    {"hourly_first_poll_at_half_a_period", {}, {{kStart, Seen(60, kStart - 100), 1820}}},
    {"ten_minutes", {}, {{kStart, Seen(10, kStart - 7), 320}}},
    {"one_minute_never_below_a_minute", {}, {{kStart, Seen(1, kStart), 60}}},
    {"daily_at_least_hourly", {}, {{kStart, Seen(1440, kStart - kHour), 3600}}},
    {"huge_period", {}, {{kStart, Seen(1LL << 62, kStart), 3600}}},
    {"device_time_beyond_any_clock", {}, {{kStart, Seen(60, 1LL << 62), 300}}},
    {"unknown_period", {}, {{kStart, Seen(-1, kStart), 300}}},
    {"zero_period", {}, {{kStart, Seen(0, kStart), 300}}},
    {"no_points", {}, {{kStart, {false, std::nullopt, std::nullopt}, 300}}},
    // The device's clock an hour and 10 s ahead: only the bounds move.
    {"clock_ahead",
     {},
     {{kStart, Seen(60, kStart + kHour + 10), 1820},
      // The next reading is there at half a period: the offset is in [5390, 7210).
      {kStart + 1820, Seen(60, kStart + 2 * kHour + 10), 2710}}},
    // Not there yet at half a period: the offset is below that, aim a quarter earlier.
    {"not_there_yet_narrows",
     {},
     {{kStart, Seen(60, kStart - 600), 1820}, {kStart + 1820, Seen(60, kStart - 600), 910}}},
    // Failures back off from a minute, doubling up to 16 minutes; success starts over.
    {"failures_back_off",
     {},
     {{kStart, kFailed, 60},
      {kStart + 60, kFailed, 120},
      {kStart + 180, kFailed, 240},
      {kStart + 420, kFailed, 480},
      {kStart + 900, kFailed, 960},
      {kStart + 1860, kFailed, 960},
      {kStart + 2820, Seen(60, kStart + 2700), 1820},
      {kStart + 4640, kFailed, 60}}},
    {"every_overrides_period", seconds(30), {{kStart, Seen(60, kStart), 30}}},
    {"every_overrides_failure", seconds(7200), {{kStart, kFailed, 7200}}},
};

void PrintTo(const StepsCase& c, std::ostream* out) {
  *out << c.name;
}

class PollScheduleStepsTest : public testing::TestWithParam<StepsCase> {};

TEST_P(PollScheduleStepsTest, GivesTheWaitOfEachStep) {
  const StepsCase& c = GetParam();
  PollSchedule schedule(c.every);
  for (std::size_t i = 0; i < c.steps.size(); ++i) {
    const Step& step = c.steps[i];
    EXPECT_EQ(schedule.AfterPoll(step.outcome, step.now).count(), step.wait) << "step " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PollScheduleStepsTest, testing::ValuesIn(kStepCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ClockOffsetTest, NarrowsWithEachPollAndStartsOverOnAContradiction) {
  // Newest at device 1000, period 600, polled at our 900: offset in [100, 700).
  ClockOffsetBounds bounds = NarrowClockOffset(std::nullopt, 1000, 600, 900);
  EXPECT_EQ(bounds.low, 100);
  EXPECT_EQ(bounds.high, 700);
  // Still no newer reading at our 1300: the next (device 1600) comes after, offset < 300.
  bounds = NarrowClockOffset(bounds, 1000, 600, 1300);
  EXPECT_EQ(bounds.low, 100);
  EXPECT_EQ(bounds.high, 300);
  // The reading of device 1600 at our 1450: offset >= 150.
  bounds = NarrowClockOffset(bounds, 1600, 600, 1450);
  EXPECT_EQ(bounds.low, 150);
  EXPECT_EQ(bounds.high, 300);
  // The device's clock was set back a day: what this poll says, alone.
  bounds = NarrowClockOffset(bounds, 1600 - kDay, 600, 1500);
  EXPECT_EQ(bounds.low, 100 - kDay);
  EXPECT_EQ(bounds.high, 700 - kDay);
}

// A device that logs every period, with its own clock, and a keeper that polls
// when the schedule says; both simulated over days of our clock.
struct Scenario {
  const char* name;
  long long period_minutes;
  std::int64_t offset;              // the device's clock minus ours at the start
  std::int64_t phase;               // the first reading, after the start by our clock
  std::int64_t drift_per_day;       // the offset grows this much a day
  std::int64_t unplugged_from = 0;  // unplugged (polls fail) from here...
  std::int64_t unplugged_to = 0;    // ...to here, after the start
  bool logs_while_unplugged = true;
  std::int64_t asleep_from = 0;  // the keeper's machine sleeps (no poll) from here...
  std::int64_t asleep_to = 0;    // ...to here, after the start
};

const Scenario kScenarios[] = {
    {"hourly_same_clock", 60, 0, 17 * kMinute, 0},
    {"hourly_device_ahead", 60, 3 * kHour + 17, 5, 0},
    {"hourly_device_behind_a_day", 60, -kDay - 41, 59 * kMinute, 0},
    {"ten_minutes", 10, 123, 7 * kMinute + 3, 0},
    {"two_minutes", 2, -30, 90, 0},
    {"one_minute", 1, 5, 1, 0},
    {"daily", 1440, 600, 2 * kHour, 0},
    {"hourly_drifting_clock", 60, 40, 10 * kMinute, 30},
    {"missed_poll_machine_asleep", 60, 200, 33 * kMinute, 0, 0, 0, true, 5 * kHour, 9 * kHour},
    {"unplugged_for_a_day_logging_on", 60, -70, 25 * kMinute, 0, 6 * kHour, 30 * kHour, true},
    {"unplugged_for_a_day_restarting", 10, 300, 4 * kMinute, 0, 6 * kHour, 30 * kHour, false},
};

struct Device {
  const Scenario& s;
  std::int64_t period() const { return s.period_minutes * kMinute; }
  bool Plugged(std::int64_t t) const {
    return t < kStart + s.unplugged_from || t >= kStart + s.unplugged_to;
  }
  // Our time of the newest reading logged by our time `t`, if any. A device
  // that does not log while unplugged starts a new series when plugged in.
  std::optional<std::int64_t> NewestLogged(std::int64_t t) const {
    std::int64_t first = kStart + s.phase;
    std::int64_t last = t;
    if (!s.logs_while_unplugged && s.unplugged_to > 0) {
      if (t >= kStart + s.unplugged_to + s.phase) {
        first = kStart + s.unplugged_to + s.phase;
      } else {
        last = std::min(t, kStart + s.unplugged_from - 1);
      }
    }
    if (last < first) return std::nullopt;
    return first + (last - first) / period() * period();
  }
  std::int64_t Offset(std::int64_t t) const {
    return s.offset + (t - kStart) * s.drift_per_day / kDay;
  }
};

void PrintTo(const Scenario& s, std::ostream* out) {
  *out << s.name;
}

class PollScheduleSimulationTest : public testing::TestWithParam<Scenario> {};

// After a few hours to learn the device's clock, each reading is read within a
// minute of being logged; a poll never comes sooner than a minute after the
// last, nor later than an hour (or a period); while plugged in, no poll misses
// more than one reading, so an erase loses at most one.
TEST_P(PollScheduleSimulationTest, ReadsEachReadingSoonAfterItIsLogged) {
  const Scenario& s = GetParam();
  const Device device{s};
  const std::int64_t end = kStart + 3 * kDay;
  const std::int64_t settled = std::max<std::int64_t>(8 * kHour, 8 * device.period());
  PollSchedule schedule(std::nullopt);
  std::int64_t now = kStart;
  std::optional<std::int64_t> read;  // our time of the newest reading read
  int polls = 0;
  while (now < end) {
    PollOutcomeForSchedule outcome = kFailed;
    const std::optional<std::int64_t> newest = device.NewestLogged(now);
    if (device.Plugged(now)) {
      outcome = {false, std::nullopt, std::nullopt};
      if (newest) outcome = Seen(s.period_minutes, *newest + device.Offset(*newest));
      const bool after_a_break = now < kStart + settled ||
                                 (s.unplugged_to > 0 && now < kStart + s.unplugged_to + settled) ||
                                 (s.asleep_to > 0 && now < kStart + s.asleep_to + settled);
      if (newest && read && *newest != *read && !after_a_break) {
        EXPECT_LE(now - *newest, kMinute)
            << "late by " << now - *newest << " s at " << now - kStart;
        EXPECT_LE(*newest - *read, device.period()) << "a reading missed at " << now - kStart;
      }
      if (newest) read = newest;
    }
    std::int64_t wait = schedule.AfterPoll(outcome, now).count();
    EXPECT_GE(wait, kMinute);
    if (outcome.failed) {
      EXPECT_LE(wait, 16 * kMinute);
    } else if (!newest) {
      EXPECT_EQ(wait, 5 * kMinute);
    } else {
      EXPECT_LE(wait, std::min(kHour, std::max(kMinute, device.period())));
    }
    std::int64_t next = now + wait;
    if (next > kStart + s.asleep_from && next < kStart + s.asleep_to) next = kStart + s.asleep_to;
    now = next;
    ++polls;
  }
  // Not much more than one poll a period, or an hour: a few to learn the
  // clock, and those of the day unplugged.
  const std::int64_t periods = 3 * kDay / std::min(kHour, device.period());
  EXPECT_LE(polls, periods + periods / 8 + 120) << polls << " polls";
}

INSTANTIATE_TEST_SUITE_P(Scenarios, PollScheduleSimulationTest, testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keeper
