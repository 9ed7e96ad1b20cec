#include "keeper/poll/poll_schedule.h"

#include <algorithm>

namespace keeper {
namespace {

// Longer periods do not change the schedule (it is capped at an hour), and
// clamping them first keeps every sum below far from overflow.
constexpr long long kLongestPeriodMinutes = 7 * 24 * 60;
// Device times past the year 9999 say nothing usable about its clock (and
// would overflow the sums).
constexpr std::int64_t kLatestDeviceTime = 253402300799;

std::chrono::seconds Backoff(int failures_in_row) {
  std::chrono::seconds wait = kFirstRetry;
  for (int i = 1; i < failures_in_row && wait < kLongestRetry; ++i) wait *= 2;
  return std::min(wait, kLongestRetry);
}

}  // namespace

ClockOffsetBounds NarrowClockOffset(const std::optional<ClockOffsetBounds>& known,
                                    std::int64_t newest_time, std::int64_t period_seconds,
                                    std::int64_t now) {
  const ClockOffsetBounds seen{newest_time - now, newest_time + period_seconds - now};
  if (!known) return seen;
  const ClockOffsetBounds both{std::max(known->low, seen.low), std::min(known->high, seen.high)};
  return both.low < both.high ? both : seen;
}

std::chrono::seconds PollSchedule::AfterPoll(const PollOutcomeForSchedule& outcome,
                                             std::int64_t now) {
  if (outcome.failed) {
    ++failures_in_row_;
    return every_ ? *every_ : Backoff(failures_in_row_);
  }
  failures_in_row_ = 0;
  if (!outcome.newest_period_minutes || *outcome.newest_period_minutes <= 0 ||
      !outcome.newest_time || *outcome.newest_time > kLatestDeviceTime) {
    return every_ ? *every_ : kIntervalWithoutPeriod;
  }
  const std::int64_t period =
      std::min(*outcome.newest_period_minutes, kLongestPeriodMinutes) * kSecondsPerMinute;
  const std::int64_t newest = *outcome.newest_time;
  offset_ = NarrowClockOffset(offset_, newest, period, now);
  if (every_) return *every_;

  // The next reading is logged at newest + period - offset by our clock. Aim
  // at the middle of what the offset may be, a margin late: finding the
  // reading there or not narrows the range, so that polls soon come within
  // two margins of each reading. A reading that never came (the device
  // stopped logging, or its clock was set) contradicts the range, which then
  // starts over from the last poll.
  const std::int64_t middle = offset_->low + (offset_->high - offset_->low) / 2;
  const std::int64_t wait = newest + period - middle + kDueMargin.count() - now;
  return std::clamp(std::chrono::seconds(wait), kShortestInterval, kLongestInterval);
}

}  // namespace keeper
