// When to poll next: shortly after the device is due to log its next reading,
// so that the keeper learns of each reading within a minute or so, and an
// erase loses at most what one period logs.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace keeper {

inline constexpr std::chrono::seconds kShortestInterval = std::chrono::minutes(1);
inline constexpr std::chrono::seconds kLongestInterval = std::chrono::hours(1);
inline constexpr std::chrono::seconds kIntervalWithoutPeriod = std::chrono::minutes(5);
// After failures in a row: the first retry, doubled each time up to the last.
inline constexpr std::chrono::seconds kFirstRetry = std::chrono::minutes(1);
inline constexpr std::chrono::seconds kLongestRetry = std::chrono::minutes(16);
// How long after its due time a reading is surely in the log.
inline constexpr std::chrono::seconds kDueMargin = std::chrono::seconds(20);
inline constexpr std::int64_t kSecondsPerMinute = 60;

struct PollOutcomeForSchedule {
  bool failed = false;
  // The logging period of the newest point seen, in minutes; unset or
  // not positive when no period is known.
  std::optional<long long> newest_period_minutes;
  // The device's time of the newest point seen, by the device's clock.
  std::optional<std::int64_t> newest_time;
};

// What the polls so far tell of the device's clock minus the keeper's, in
// seconds: at least `low`, less than `high`.
struct ClockOffsetBounds {
  std::int64_t low = 0;
  std::int64_t high = 0;
};

// Narrows the offset with one poll at `now` (the keeper's clock): the newest
// reading was logged by now, and the one a period later was not yet. Starts
// over from this poll when it contradicts the earlier ones (the device's clock
// was set, or drifted).
ClockOffsetBounds NarrowClockOffset(const std::optional<ClockOffsetBounds>& known,
                                    std::int64_t newest_time, std::int64_t period_seconds,
                                    std::int64_t now);

class PollSchedule {
 public:
  // `every`, when given, replaces the rule.
  explicit PollSchedule(std::optional<std::chrono::seconds> every) : every_(every) {}

  // After each poll, at `now` by the keeper's clock: how long until the next.
  std::chrono::seconds AfterPoll(const PollOutcomeForSchedule& outcome, std::int64_t now);
  const std::optional<ClockOffsetBounds>& clock_offset() const { return offset_; }

 private:
  std::optional<std::chrono::seconds> every_;
  std::optional<ClockOffsetBounds> offset_;
  int failures_in_row_ = 0;
};

}  // namespace keeper
