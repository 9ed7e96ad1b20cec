// A range of the kept readings in time buckets per serial, for a plot that
// shows every spike: each bucket keeps its count, sum, min and max.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keeper {

// The most buckets per serial a caller may ask for, and the default.
inline constexpr int kMinSeriesPoints = 10;
inline constexpr int kMaxSeriesPoints = 10000;
inline constexpr int kDefaultSeriesPoints = 1000;
// The bucket widths to choose from, narrowest first (seconds): up to a week,
// then 4, 13 and 52 weeks, each a whole number of days and weeks.
inline constexpr std::int64_t kSeriesSteps[] = {60,    300,    900,     3600,    14400,
                                                86400, 604800, 2419200, 7862400, 31449600};
// Beyond the widest, a whole multiple of it.
// Times asked for lie within this many seconds of 1970 (3,000 years), so that
// no span or bucket start can overflow.
inline constexpr std::int64_t kSeriesTimeLimit = 100'000'000'000;
// Every reading is its own bucket (the answer's Step).
inline constexpr std::int64_t kEachReading = 0;

struct SeriesRequest {
  std::optional<std::int64_t> from;  // none: the oldest kept time
  std::optional<std::int64_t> to;    // none: the newest kept time + 1
  int points = kDefaultSeriesPoints;
};

struct SeriesBucket {
  std::int64_t start = 0;
  std::int64_t count = 0;
  double sum = 0, min = 0, max = 0;
};

struct SerialSeries {
  std::string serial;
  std::vector<SeriesBucket> buckets;  // in time order, none empty
};

struct SeriesAnswer {
  std::int64_t from = 0, to = 0;
  std::int64_t step = kEachReading;
  std::vector<SerialSeries> series;  // serials ascending, only those with readings in range
};

// The bucket width for a range: the narrowest whose buckets, starting at
// multiples of it since 1970, number no more than `points` over the range.
std::int64_t SeriesStep(std::int64_t from, std::int64_t to, int points);

}  // namespace keeper
