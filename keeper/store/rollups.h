// Per-serial summaries of the readings by hour and by day (count, sum, min,
// max), and the count per serial, kept right by triggers on the readings
// table, so that rows any program inserts, replaces, deletes or changes are
// counted as well, whatever that program's pragmas.
#pragma once

#include <cstdint>

#include "keeper/store/sqlite_connection.h"

namespace keeper {

inline constexpr std::int64_t kHourSeconds = 3600;
inline constexpr std::int64_t kDaySeconds = 86400;

struct RollupLevel {
  const char* table;
  std::int64_t width;  // seconds; buckets start at multiples of it since 1970
};
inline constexpr RollupLevel kHourly{"hourly", kHourSeconds};
inline constexpr RollupLevel kDaily{"daily", kDaySeconds};

// The start of the bucket of `width` seconds that holds `time` (also before 1970).
std::int64_t BucketStart(std::int64_t time, std::int64_t width);

// Makes the rollup tables (when missing) and the triggers that keep them and
// kept_counts, in place of any earlier layout's.
void CreateRollups(SqliteConnection& db);
// Fills the rollup tables and kept_counts afresh from the readings kept.
void FillRollups(SqliteConnection& db);
// Makes the rollups and their triggers again when a trigger is missing or the
// rollups do not count what is kept (another program dropped a trigger, or
// wrote into them). Costs a count of the readings: a fraction of a second for
// millions. Returns whether it had to.
bool RepairRollups(SqliteConnection& db);

}  // namespace keeper
