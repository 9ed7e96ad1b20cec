#include "keeper/formats/reading_age.h"

#include <algorithm>

namespace keeper {
namespace {

constexpr std::int64_t kSecondsPerMinute = 60;

// The words for a last poll that failed, by its outcome's name.
std::string FailedPollReason(const LastPollStatus& poll) {
  if (poll.outcome == "no answer") return "the service is not answering";
  if (poll.outcome == "not a readout") return "the service's answer is not a readout";
  if (poll.outcome == "device status") {
    return "the service cannot read the dosimeter (status " + std::to_string(poll.status) + ")";
  }
  if (poll.outcome == "store failed") return "the readings cannot be stored";
  return "the last poll failed (" + poll.outcome + ")";
}

}  // namespace

ReadingAge AgeOf(const SerialSummary& device, const std::optional<LastPollStatus>& last_poll,
                 std::int64_t now) {
  ReadingAge age;
  age.seconds = std::max<std::int64_t>(0, now - device.newest_time);
  if (last_poll && last_poll->outcome != "ok") {
    age.stale = true;
    age.reason = FailedPollReason(*last_poll);
    return age;
  }
  // Without a known period there is no rhythm to miss.
  if (device.newest_period > 0 &&
      age.seconds > kStalePeriods * device.newest_period * kSecondsPerMinute) {
    age.stale = true;
    age.reason = "the dosimeter has logged nothing new";
  }
  return age;
}

}  // namespace keeper
