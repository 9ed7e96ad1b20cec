// Metrics in the Prometheus text exposition format 0.0.4.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "keeper/base/poll_counters.h"
#include "keeper/store/reading_store.h"

namespace keeper {

inline constexpr char kMetricsContentType[] = "text/plain; version=0.0.4; charset=utf-8";

struct SerialAlertCount {
  bool active = false;
  std::uint64_t started = 0;
};

struct MetricsContext {
  std::string unit;                                // empty: the help text names none
  std::map<std::string, SerialAlertCount> alerts;  // by serial; missing: none so far
};

std::string MetricsText(const std::vector<SerialSummary>& summaries, const PollCounters& counters,
                        const MetricsContext& context = {});

}  // namespace keeper
