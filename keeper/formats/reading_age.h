// How old a device's newest reading is, and whether it is too old to stand
// for now: a banner must not show a dead dosimeter's last value as current.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "keeper/formats/status_json.h"

namespace keeper {

// The newest reading is stale once this many logging periods have passed.
inline constexpr std::int64_t kStalePeriods = 3;

struct ReadingAge {
  std::int64_t seconds = 0;  // by the keeper's clock against the device's; never below 0
  bool stale = false;
  std::string reason;  // why it is stale, e.g. "the service is not answering"; empty if not
};

// `now`: the keeper's time. A failed last poll makes every reading stale.
ReadingAge AgeOf(const SerialSummary& device, const std::optional<LastPollStatus>& last_poll,
                 std::int64_t now);

}  // namespace keeper
