/*
 * Turns each poll result into the name of its outcome, its status and the wall-clock second it
 * came in, kept under a mutex so that the poll thread writes it while other threads read a copy.
 */
#include "keeper/serve/last_poll_recorder.h"

#include <ctime>

namespace keeper {

const char* PollOutcomeName(PollOutcome outcome) {
  switch (outcome) {
    case PollOutcome::kOk:
      return "ok";
    case PollOutcome::kNoAnswer:
      return "no answer";
    case PollOutcome::kNotAReadout:
      return "not a readout";
    case PollOutcome::kDeviceStatus:
      return "device status";
    case PollOutcome::kStoreFailed:
      return "store failed";
  }
  // An outcome outside the listed ones is named as if no answer came.
  return "no answer";
}

void LastPollRecorder::OnPoll(const PollResult& result) {
  const LastPollStatus last{PollOutcomeName(result.outcome), result.status,
                            static_cast<std::int64_t>(std::time(nullptr))};
  std::lock_guard<std::mutex> lock(mutex_);
  last_ = last;
}

std::optional<LastPollStatus> LastPollRecorder::Last() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return last_;
}

}  // namespace keeper
