// The keeper's SQLite database of readings.
#pragma once

#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "keeper/store/reading.h"
#include "keeper/store/series_query.h"
#include "keeper/store/sqlite_connection.h"

namespace keeper {

// How long a store waits for another program's lock before it gives up.
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

class StoreOpenError : public std::runtime_error {
 public:
  StoreOpenError(const std::string& what, bool not_keeper_database)
      : std::runtime_error(what), not_keeper_database_(not_keeper_database) {}
  // True: the file is something else (or corrupt) and must be left alone.
  // False: the place is not usable now (read-only, full, locked); try later.
  bool not_keeper_database() const { return not_keeper_database_; }

 private:
  bool not_keeper_database_;
};

// The file is there but empty, or has no tables yet (a disk that filled up as
// the keeper made it): nothing can be read until the keeper makes it.
class StoreNotMadeError : public StoreOpenError {
 public:
  explicit StoreNotMadeError(const std::string& path)
      : StoreOpenError(path + " is not made yet: the keeper makes it once it can write", false) {}
};

struct SerialSummary {
  std::string serial;
  std::int64_t kept = 0;
  double newest_radiation = 0;
  std::int64_t newest_time = 0;
  std::int64_t newest_period = -1;  // minutes; -1 when unknown
};

// Readings read per page of the history.
inline constexpr std::int64_t kHistoryPageRows = 1000;
// Times beyond any reading, as the open ends of a range.
inline constexpr std::int64_t kEarliestTime = std::numeric_limits<std::int64_t>::min();
inline constexpr std::int64_t kLatestTime = std::numeric_limits<std::int64_t>::max();

// Walks the kept readings in time order, a page at a time from where the last
// page ended, each page its own short read: a slow reader holds no snapshot.
// The store it came from must outlive it.
class HistoryCursor {
 public:
  HistoryCursor(SqliteStatement first, SqliteStatement after, std::int64_t from, std::int64_t to)
      : first_(std::move(first)), after_(std::move(after)), from_(from), to_(to) {}
  bool Next(Reading* reading);

 private:
  void FetchPage();

  SqliteStatement first_, after_;
  std::int64_t from_, to_;
  std::vector<Reading> page_;
  std::size_t next_ = 0;
  bool started_ = false;
  bool finished_ = false;
};

class ReadingStore {
 public:
  // Opens the database, making it (and its folder) when there is none.
  static ReadingStore OpenForKeeping(const std::string& path);
  // Opens an existing database without changing it.
  static ReadingStore OpenForReading(const std::string& path);
  // Reads every page once; throws StoreOpenError when the file is damaged.
  void CheckIntact();

  struct KeepOutcome {
    int stored = 0;              // readings that were new
    std::int64_t kept = 0;       // readings kept for the serial asked about
    std::vector<Reading> fresh;  // the readings that were new, in the order given
  };
  // Stores the readings not kept yet, all in one transaction, and counts
  // those kept for `serial`. Writes nothing when none is new. Throws SqliteError.
  KeepOutcome Keep(const std::vector<Reading>& readings, const std::string& serial = {});
  // The readings kept for `serial`.
  std::int64_t Kept(const std::string& serial);
  std::vector<SerialSummary> Summaries();
  // The mean radiation of the serial's readings in [from, to); none when it has none there.
  std::optional<double> MeanRadiation(const std::string& serial, std::int64_t from,
                                      std::int64_t to);
  // The readings with from <= time < to.
  HistoryCursor History(std::int64_t from, std::int64_t to = kLatestTime);
  // The readings of a range in buckets per serial (series_query.cpp).
  SeriesAnswer Series(const SeriesRequest& request);

 private:
  explicit ReadingStore(SqliteConnection connection, std::string path)
      : db_(std::move(connection)), path_(std::move(path)) {}
  bool IsKept(const Reading& reading);

  SqliteConnection db_;
  std::string path_;
  // Prepared once: a poll runs them for every point.
  std::optional<SqliteStatement> lookup_, count_, mean_;
};

}  // namespace keeper
