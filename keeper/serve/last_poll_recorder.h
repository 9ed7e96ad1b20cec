// Remembers how the last poll went, for GET /api/status.
#pragma once

#include <mutex>
#include <optional>

#include "keeper/formats/status_json.h"
#include "keeper/poll/poller.h"

namespace keeper {

// The name a poll outcome goes by in the status.
const char* PollOutcomeName(PollOutcome outcome);

class LastPollRecorder : public PollListener {
 public:
  void OnPoll(const PollResult& result) override;  // on the poll thread
  std::optional<LastPollStatus> Last() const;      // from any thread

 private:
  mutable std::mutex mutex_;
  std::optional<LastPollStatus> last_;
};

}  // namespace keeper
