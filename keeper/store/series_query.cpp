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

// A stretch of the range and where its readings are summed from.
struct Segment {
  std::int64_t from, to;
  int source;
};

// The stretches of [from, to) in time order, each from the widest source
// whose buckets lie wholly inside it: rollups inside, readings at the edges.
void Split(std::int64_t from, std::int64_t to, int source, std::vector<Segment>* segments) {
  if (from >= to) return;
  if (source == kReadings) {
    segments->push_back({from, to, kReadings});
    return;
  }
  const std::int64_t width = kRollups[source].width;
  const std::int64_t inner_from = CeilTo(from, width);
  const std::int64_t inner_to = BucketStart(to, width);
  if (inner_from >= inner_to) return Split(from, to, source - 1, segments);
  Split(from, inner_from, source - 1, segments);
  segments->push_back({inner_from, inner_to, source});
  Split(inner_to, to, source - 1, segments);
}

class SeriesReader {
 public:
  explicit SeriesReader(SqliteConnection& db)
      // In the table's own order: one sequential read for every serial.
      : readings_(db.Prepare("SELECT serial, time, radiation_value FROM readings "
                             "WHERE time >= ?1 AND time < ?2 AND typeof(time) = 'integer' "
                             "ORDER BY time, serial, id")),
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
    counted_.Reset();
    counted_.BindText(1, serial);
    counted_.BindInt64(2, from);
    counted_.BindInt64(3, to);
    counted_.BindInt64(4, limit);
    const std::int64_t count = counted_.Step() ? counted_.ColumnInt64(0) : 0;
    counted_.Reset();
    return count;
  }

  // Adds a segment to the buckets of every serial in `series` (ascending).
  void Collect(const Segment& segment, std::vector<SerialSeries>& series,
               std::vector<BucketFolder>& folders) {
    if (segment.source == kReadings) {
      readings_.Reset();
      readings_.BindInt64(1, segment.from);
      readings_.BindInt64(2, segment.to);
      while (readings_.Step()) {
        const std::string serial = readings_.ColumnText(0);
        const auto it = std::lower_bound(
            series.begin(), series.end(), serial,
            [](const SerialSeries& s, const std::string& name) { return s.serial < name; });
        if (it == series.end() || it->serial != serial) continue;
        const double value = readings_.ColumnDouble(2);
        folders[static_cast<std::size_t>(it - series.begin())].Add(readings_.ColumnInt64(1), 1,
                                                                   value, value, value);
      }
      readings_.Reset();
      return;
    }
    SqliteStatement& rollup = rollups_[static_cast<std::size_t>(segment.source)];
    for (std::size_t i = 0; i < series.size(); ++i) {
      rollup.Reset();
      rollup.BindText(1, series[i].serial);
      rollup.BindInt64(2, segment.from);
      rollup.BindInt64(3, segment.to);
      while (rollup.Step()) {
        folders[i].Add(rollup.ColumnInt64(0), rollup.ColumnInt64(1), rollup.ColumnDouble(2),
                       rollup.ColumnDouble(3), rollup.ColumnDouble(4));
      }
      rollup.Reset();
    }
  }

 private:
  SqliteStatement readings_, counted_;
  std::vector<SqliteStatement> rollups_;
};

std::int64_t ClampTime(std::int64_t time) {
  return std::clamp(time, -kSeriesTimeLimit, kSeriesTimeLimit);
}

}  // namespace

std::int64_t SeriesStep(std::int64_t from, std::int64_t to, int points) {
  // A range of N steps that starts within a bucket touches N + 1 of them.
  const auto buckets = [&](std::int64_t step) {
    return (BucketStart(to - 1, step) - BucketStart(from, step)) / step + 1;
  };
  for (const std::int64_t step : kSeriesSteps) {
    if (buckets(step) <= points) return step;
  }
  const std::int64_t widest = kSeriesSteps[std::size(kSeriesSteps) - 1];
  std::int64_t times = std::max<std::int64_t>(1, (to - from) / points / widest);
  while (buckets(times * widest) > points) ++times;
  return times * widest;
}

SeriesAnswer ReadingStore::Series(const SeriesRequest& request) {
  // One snapshot for the whole answer, which is short.
  SqliteTransaction read(db_, SqliteTransaction::Kind::kRead);
  SeriesAnswer answer;
  // Each on its own, so that SQLite reads one end of the time-ordered table.
  SqliteStatement oldest = db_.Prepare("SELECT min(time) FROM readings");
  SqliteStatement newest = db_.Prepare("SELECT max(time) FROM readings");
  oldest.Step();
  newest.Step();
  const bool any = !oldest.ColumnIsNull(0);
  answer.from = request.from ? *request.from : any ? ClampTime(oldest.ColumnInt64(0)) : 0;
  answer.to = request.to ? *request.to : any ? ClampTime(newest.ColumnInt64(0)) + 1 : answer.from;
  oldest.Reset();
  newest.Reset();
  // One end given beyond the kept readings: an empty range there.
  if (!request.to) answer.to = std::max(answer.to, answer.from);
  if (!request.from) answer.from = std::min(answer.from, answer.to);
  if (answer.from >= answer.to) return answer;

  SeriesReader reader(db_);
  bool more_than_points = false;
  SqliteStatement kept =
      db_.Prepare("SELECT serial FROM kept_counts WHERE kept > 0 ORDER BY serial");
  while (kept.Step()) {
    std::string serial = kept.ColumnText(0);
    const std::int64_t count = reader.CountUpTo(serial, answer.from, answer.to, request.points + 1);
    if (count == 0) continue;
    more_than_points = more_than_points || count > request.points;
    answer.series.push_back({std::move(serial), {}});
  }
  kept.Reset();
  answer.step =
      more_than_points ? SeriesStep(answer.from, answer.to, request.points) : kEachReading;
  std::vector<BucketFolder> folders;
  for (SerialSeries& series : answer.series) folders.emplace_back(answer.step, &series.buckets);
  std::vector<Segment> segments;
  Split(answer.from, answer.to,
        answer.step == kEachReading ? kReadings : CoarsestSource(answer.step), &segments);
  for (const Segment& segment : segments) reader.Collect(segment, answer.series, folders);
  read.Commit();
  return answer;
}

}  // namespace keeper
