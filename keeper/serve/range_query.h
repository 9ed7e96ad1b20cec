// The time range (and bucket count) that /api/series, /api/export.csv and
// /api/history take from their query strings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "keeper/store/series_query.h"

namespace keeper {

enum class RangeRoute { kSeries, kExport, kHistory };

struct RangeQuery {
  std::optional<std::int64_t> from;   // none: from the oldest reading
  std::optional<std::int64_t> to;     // none: through the newest
  int points = kDefaultSeriesPoints;  // kSeries only
};

struct ParsedRangeQuery {
  RangeQuery range;
  std::string error;  // non-empty: one line saying what is wrong
};

// from=EPOCH and to=EPOCH (from < to), since=EPOCH (the same as from) and
// points=N for the series. Other names are ignored.
ParsedRangeQuery ParseRangeQuery(std::string_view query, RangeRoute route);

}  // namespace keeper
