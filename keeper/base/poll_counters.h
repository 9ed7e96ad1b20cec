// What the poller has done so far, for the metrics.
#pragma once

#include <cstdint>
#include <map>

namespace keeper {

// The status counted for a poll that got no readout from the service.
inline constexpr int kNoReadoutStatus = -1;

struct PollCounters {
  std::map<int, std::uint64_t> polls_by_status;
  std::uint64_t store_failures = 0;
};

}  // namespace keeper
