#include "keeper/store/series_query.h"

#include <algorithm>
#include <string>

#include "keeper/store/reading_store.h"
#include "keeper/store/rollups.h"

namespace keeper {
namespace {

// The sources of a range, finest first: the readings, then each rollup.
constexpr int kReadings = -1;
constexpr RollupLevel kRollups[] = {kHourly, kDaily};

std::int64_t CeilTo(std::int64_t time, std::int64_t width) {
  const std::int64_t start = BucketStart(time, width);
  return start == time ? time : start + width;
}

// The widest rollup whose buckets each lie in one bucket of `step`.
int CoarsestSource(std::int64_t step) {
  int source = kReadings;
  for (int i = 0; i < static_cast<int>(std::size(kRollups)); ++i) {
    if (step % kRollups[i].width == 0) source = i;
  }
  return source;
}

// Folds parts that come in time order into buckets of `step`; with
// kEachReading, each part is a bucket of its own.
class BucketFolder {
 public:
  BucketFolder(std::int64_t step, std::vector<SeriesBucket>* buckets)
      : step_(step), buckets_(buckets) {}
  void Add(std::int64_t time, std::int64_t count, double sum, double min, double max) {
    const std::int64_t start = step_ == kEachReading ? time : BucketStart(time, step_);
    if (step_ == kEachReading || buckets_->empty() || buckets_->back().start != start) {
      buckets_->push_back({start, count, sum, min, max});
      return;
    }
    SeriesBucket& bucket = buckets_->back();
    bucket.count += count;
    bucket.sum += sum;
    bucket.min = std::min(bucket.min, min);
    bucket.max = std::max(bucket.max, max);
  }

 private:
  std::int64_t step_;
  std::vector<SeriesBucket>* buckets_;
};

class SeriesReader {
 public:
  explicit SeriesReader(SqliteConnection& db)
      : readings_(db.Prepare("SELECT time, radiation_value FROM readings "
                             "WHERE serial = ?1 AND time >= ?2 AND time < ?3 ORDER BY time, id")),
        counted_(db.Prepare("SELECT count(*) FROM (SELECT 1 FROM readings "
                            "WHERE serial = ?1 AND time >= ?2 AND time < ?3 LIMIT ?4)")) {
    for (const RollupLevel& level : kRollups) {
      rollups_.push_back(
          db.Prepare((std::string("SELECT start, count, sum, min, max FROM ") + level.table +
                      " WHERE serial = ?1 AND start >= ?2 AND start < ?3 "
                      "ORDER BY start")
                         .c_str()));
    }
  }

  // The readings of `serial` in [from, to), counted up to `limit`.
  std::int64_t CountUpTo(const std::string& serial, std::int64_t from, std::int64_t to,
                         std::int64_t limit) {
    Bind(counted_, serial, from, to);
    counted_.BindInt64(4, limit);
    const std::int64_t count = counted_.Step() ? counted_.ColumnInt64(0) : 0;
    counted_.Reset();
    return count;
  }

  // The parts of [from, to) in time order, each from the widest source that
  // lies wholly inside the range: rollups inside, readings at the edges.
  void Collect(const std::string& serial, std::int64_t from, std::int64_t to, int source,
               BucketFolder& folder) {
    if (from >= to) return;
    if (source == kReadings) {
      Bind(readings_, serial, from, to);
      while (readings_.Step()) {
        const double value = readings_.ColumnDouble(1);
        folder.Add(readings_.ColumnInt64(0), 1, value, value, value);
      }
      readings_.Reset();
      return;
    }
    const std::int64_t width = kRollups[source].width;
    const std::int64_t inner_from = CeilTo(from, width);
    const std::int64_t inner_to = BucketStart(to, width);
    if (inner_from >= inner_to) return Collect(serial, from, to, source - 1, folder);
    Collect(serial, from, inner_from, source - 1, folder);
    SqliteStatement& rollup = rollups_[static_cast<std::size_t>(source)];
    Bind(rollup, serial, inner_from, inner_to);
    while (rollup.Step()) {
      folder.Add(rollup.ColumnInt64(0), rollup.ColumnInt64(1), rollup.ColumnDouble(2),
                 rollup.ColumnDouble(3), rollup.ColumnDouble(4));
    }
    rollup.Reset();
    Collect(serial, inner_to, to, source - 1, folder);
  }

 private:
  static void Bind(SqliteStatement& statement, const std::string& serial, std::int64_t from,
                   std::int64_t to) {
    statement.Reset();
    statement.BindText(1, serial);
    statement.BindInt64(2, from);
    statement.BindInt64(3, to);
  }

  SqliteStatement readings_, counted_;
  std::vector<SqliteStatement> rollups_;
};

std::int64_t ClampTime(std::int64_t time) {
  return std::clamp(time, -kSeriesTimeLimit, kSeriesTimeLimit);
}

}  // namespace

std::int64_t SeriesStep(std::int64_t from, std::int64_t to, int points) {
  const std::int64_t span = to - from;
  for (const std::int64_t step : kSeriesSteps) {
    if ((span + step - 1) / step <= points) return step;
  }
  return kSeriesSteps[std::size(kSeriesSteps) - 1];
}

SeriesAnswer ReadingStore::Series(const SeriesRequest& request) {
  // One snapshot for the whole answer, which is short.
  SqliteTransaction read(db_, SqliteTransaction::Kind::kRead);
  SeriesAnswer answer;
  SqliteStatement ends = db_.Prepare("SELECT min(time), max(time), count(*) FROM readings");
  ends.Step();
  const bool any = ends.ColumnInt64(2) > 0;
  answer.from = request.from ? *request.from : any ? ClampTime(ends.ColumnInt64(0)) : 0;
  answer.to = request.to ? *request.to : any ? ClampTime(ends.ColumnInt64(1)) + 1 : answer.from;
  ends.Reset();
  if (answer.from >= answer.to) return answer;

  SeriesReader reader(db_);
  std::vector<std::string> serials;
  bool more_than_points = false;
  SqliteStatement kept =
      db_.Prepare("SELECT serial FROM kept_counts WHERE kept > 0 ORDER BY serial");
  while (kept.Step()) {
    std::string serial = kept.ColumnText(0);
    const std::int64_t count = reader.CountUpTo(serial, answer.from, answer.to, request.points + 1);
    if (count == 0) continue;
    more_than_points = more_than_points || count > request.points;
    serials.push_back(std::move(serial));
  }
  kept.Reset();
  answer.step =
      more_than_points ? SeriesStep(answer.from, answer.to, request.points) : kEachReading;
  for (std::string& serial : serials) {
    SerialSeries series{std::move(serial), {}};
    BucketFolder folder(answer.step, &series.buckets);
    reader.Collect(series.serial, answer.from, answer.to,
                   answer.step == kEachReading ? kReadings : CoarsestSource(answer.step), folder);
    answer.series.push_back(std::move(series));
  }
  read.Commit();
  return answer;
}

}  // namespace keeper
