/*
 * Tests SeriesStep, which picks a bucket width for a time range and a number of points, and
 * ReadingStore::Series, which returns per-serial buckets of count, sum, min and max over a range.
 * Step choices are checked against a table and against AlignedBuckets, which counts the buckets a
 * range touches. Series answers are checked on small hand-made data, and against BruteForce
 * buckets over 12,000 readings, part of them deleted through raw SQL.
 */
#include "keeper/store/series_query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "keeper/store/reading_store.h"
#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

// Buckets start at multiples of the step since 1970: a range of `from` to `to`
// touches this many of them.
std::int64_t AlignedBuckets(std::int64_t from, std::int64_t to, std::int64_t step) {
  // C++ division rounds toward zero; subtracting one when the remainder is negative rounds down
  // instead, so with b = 3600 the value -1 gives -1. This holds for b > 0.
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0); };
  // to is exclusive, so the range runs from the bucket holding from to the bucket holding to - 1:
  // 100..3100 at step 300 gives 10 - 0 + 1 = 11.
  return floor_div(to - 1, step) - floor_div(from, step) + 1;
}

TEST(SeriesStepTest, TheNarrowestStepWhoseAlignedBucketsFitThePoints) {
  struct Case {
    std::int64_t from, to;
    int points;
    std::int64_t step;
  };
  // 0..600 at step 60 touches exactly 10 buckets; one more second needs 11, so the step rises to
  // 300. At 52 weeks, 0..100,000,000,000 touches 10 buckets of 318 × 31449600, but 11 of 317 ×
  // 31449600.
  const Case cases[] = {
      {0, 600, 10, 60},
      {0, 601, 10, 300},
      {100, 3100, 10, 900},  // 300 would start 11 buckets: 0, 300, ..., 3000
      {0, 9000, 10, 900},
      {0, 9001, 10, 3600},
      {0, 36001, 10, 14400},
      {0, 144001, 10, 86400},
      {0, 864001, 10, 604800},
      {0, 86400, 1000, 300},
      {0, 604800, 1000, 900},
      {0, 2592000, 1000, 3600},
      {0, 31536000, 1000, 86400},
      {0, 31536000, 10000, 3600},
      // Past a week: 4 weeks, 13 weeks, 52 weeks, then whole multiples of 52 weeks.
      {0, 6048001, 10, 2419200},
      {1700000000, 1717971200, 10, 2419200},  // 208 days
      {0, 24192001, 10, 7862400},
      {0, 78624001, 10, 31449600},
      {0, 314496001, 10, 62899200},
      {0, 100'000'000'000, 10, 10000972800},  // 318 times 52 weeks
      {-100'000'000'000, 100'000'000'000, 10000, 31449600},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SeriesStep(c.from, c.to, c.points), c.step) << c.from << ".." << c.to;
  }
}

TEST(SeriesStepTest, NoRangeTouchesMoreBucketsThanThePoints) {
  // Starts include negatives, 0, and 31449599, one second before a 52-week edge; spans reach just
  // past step edges and up to the whole allowed range.
  const std::int64_t froms[] = {-100'000'000'000, -1, 0, 1, 1699999999, 31449599};
  const std::int64_t spans[] = {
      1, 59, 61, 3601, 604801, 17971200, 100'000'000, 99'999'999'999, 200'000'000'000};
  for (const std::int64_t from : froms) {
    for (const std::int64_t span : spans) {
      // Skips ranges ending past 100,000,000,000, the time limit that readings must stay under.
      if (from + span > 100'000'000'000) continue;
      for (const int points : {10, 11, 1000, 10000}) {
        const std::int64_t step = SeriesStep(from, from + span, points);
        EXPECT_LE(AlignedBuckets(from, from + span, step), points)
            << from << " +" << span << " in " << points << ": step " << step;
      }
    }
  }
}

class SeriesQueryTest : public testing::Test {
 protected:
  void SetUp() override { path_ = dir_ + "/readings.sqlite3"; }

  support::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::string path_;
};

TEST_F(SeriesQueryTest, FewReadingsAreEachABucketAndManyAreFolded) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  std::vector<Reading> readings;
  // aa: twelve readings 20 s apart, valued 0..11; bb: two at the same second.
  for (int i = 0; i < 12; ++i) readings.push_back({"aa", i, 20 * i, "", double(i), 1});
  readings.push_back({"bb", 1, 40, "", 0.5, 1});
  readings.push_back({"bb", 2, 40, "", 1.5, 1});
  store.Keep(readings);

  // With no bounds given, the range spans the data: from the earliest time 0 to one past the
  // latest, 220. aa's twelve readings exceed 10 points, so they are folded, and step 60 makes 4
  // buckets.
  SeriesAnswer all = store.Series({std::nullopt, std::nullopt, 10});
  EXPECT_EQ(all.from, 0);
  EXPECT_EQ(all.to, 221);
  EXPECT_EQ(all.step, 60);
  ASSERT_EQ(all.series.size(), 2u);
  EXPECT_EQ(all.series[0].serial, "aa");
  // Each row is start, count, min, sum, max: bucket 60 holds times 60, 80 and 100, valued 3, 4 and
  // 5, so the sum is 12, the min 3 and the max 5.
  const std::vector<std::vector<double>> aa = {
      {0, 3, 0, 3, 2}, {60, 3, 3, 12, 5}, {120, 3, 6, 21, 8}, {180, 3, 9, 30, 11}};
  ASSERT_EQ(all.series[0].buckets.size(), aa.size());
  for (std::size_t i = 0; i < aa.size(); ++i) {
    const SeriesBucket& b = all.series[0].buckets[i];
    EXPECT_EQ(std::vector<double>({double(b.start), double(b.count), b.min, b.sum, b.max}), aa[i]);
  }
  // bb has two readings in one bucket.
  ASSERT_EQ(all.series[1].buckets.size(), 1u);
  EXPECT_EQ(all.series[1].buckets[0].count, 2);

  // From 50 to 130: aa has 4 readings (60..120), no serial more than 10.
  SeriesAnswer few = store.Series({50, 130, 10});
  // Four readings fit in 10 points, so each reading is its own bucket, starting at its time; the
  // last, at 120, has max 6.
  EXPECT_EQ(few.step, kEachReading);
  ASSERT_EQ(few.series.size(), 1u) << "bb has nothing in range";
  ASSERT_EQ(few.series[0].buckets.size(), 4u);
  EXPECT_EQ(few.series[0].buckets[0].start, 60);
  EXPECT_EQ(few.series[0].buckets[3].start, 120);
  EXPECT_EQ(few.series[0].buckets[3].max, 6);

  // 40..41 holds aa's reading at 40 and both of bb's; three fit in 10 points, so bb's two, though
  // in one second, stay separate buckets.
  SeriesAnswer same_second = store.Series({40, 41, 10});
  ASSERT_EQ(same_second.series.size(), 2u);
  EXPECT_EQ(same_second.series[1].buckets.size(), 2u) << "each reading its own bucket";

  SeriesAnswer after = store.Series({5000, std::nullopt, 10});
  // A from past the data sets to equal to from, leaving an empty range.
  EXPECT_EQ(after.from, 5000);
  EXPECT_EQ(after.to, 5000);
  EXPECT_TRUE(after.series.empty());
  SeriesAnswer before = store.Series({std::nullopt, -5, 10});
  // Likewise an unset from takes the given end, so the range is -5..-5.
  EXPECT_EQ(before.from, -5);
  EXPECT_EQ(before.to, -5);

  SeriesAnswer none = store.Series({1000, 2000, 10});
  // With no readings in range the step is kEachReading and no series is returned.
  EXPECT_EQ(none.step, kEachReading);
  EXPECT_TRUE(none.series.empty());
}

TEST_F(SeriesQueryTest, AnEmptyDatabaseHasAnEmptyRange) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  // With no readings, unset bounds become 0 to 0.
  SeriesAnswer answer = store.Series({});
  EXPECT_EQ(answer.from, 0);
  EXPECT_EQ(answer.to, 0);
  EXPECT_TRUE(answer.series.empty());
}

struct Point {
  std::int64_t time;
  double value;
};

// The same buckets by brute force over the readings, without the rollups.
std::vector<SeriesBucket> BruteForce(const std::vector<Point>& points, std::int64_t from,
                                     std::int64_t to, std::int64_t step) {
  // std::map keeps buckets ordered by start, the order compared below.
  std::map<std::int64_t, SeriesBucket> buckets;
  for (const Point& p : points) {
    if (p.time < from || p.time >= to) continue;
    std::int64_t start = p.time / step * step;
    // Rounds the start down for negative times, where division truncates toward zero.
    if (start > p.time) start -= step;
    // A new bucket starts with count and sum at 0 and min and max at its first value, so the
    // updates below hold for it too.
    auto [it, fresh] = buckets.try_emplace(start, SeriesBucket{start, 0, 0, p.value, p.value});
    it->second.count += 1;
    it->second.sum += p.value;
    it->second.min = std::min(it->second.min, p.value);
    it->second.max = std::max(it->second.max, p.value);
  }
  std::vector<SeriesBucket> all;
  for (const auto& [start, bucket] : buckets) all.push_back(bucket);
  return all;
}

// Readings at odd times over 40 days, some deleted through SQL afterwards:
// every step's rollups and edges against a count over the readings.
TEST_F(SeriesQueryTest, BucketsEqualACountOverTheReadingsForEveryStep) {
  std::vector<Point> points;
  {
    ReadingStore store = ReadingStore::OpenForKeeping(path_);
    std::vector<Reading> readings;
    // Starts a week and 17 seconds before 1396440000; steps of 97 plus up to 400 seconds spread
    // 12000 readings over about 40 days at uneven times.
    std::int64_t time = 1396440000 - 7 * 86400 + 17;
    for (int i = 0; i < 12000; ++i) {
      time += 97 + (i * 7919) % 401;
      // Values lie between 0.05 and 1.01, with readings 3 and 7 of every 250 raised by 40 to move
      // maxima.
      const double value = 0.05 + ((i * 31) % 97) / 100.0 + (i % 250 == 3 || i % 250 == 7 ? 40 : 0);
      readings.push_back({"aa", i, time, std::to_string(value), value, 1});
    }
    store.Keep(readings);
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // Deletes one id in 50 through another connection, so the delete triggers must correct the
    // rollups; points keeps the surviving readings for the brute force.
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM readings WHERE id % 50 = 3", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (const Reading& r : readings) {
      if (r.id % 50 != 3) points.push_back({r.time, r.radiation_value});
    }
  }
  ReadingStore store = ReadingStore::OpenForReading(path_);
  const std::int64_t first = points.front().time;
  const std::int64_t last = points.back().time;
  struct Range {
    std::int64_t from, to;
    int points;
  };
  const Range ranges[] = {
      {first, first + 5000, 10},           // 60
      {first + 13, first + 20000, 10},     // 300
      {first + 3599, first + 90000, 100},  // 900
      {first + 1, first + 3 * 86400 + 7, 100},
      {first + 3 * 3600 + 5, first + 9 * 86400 - 11, 100},
      {first - 86400, last + 86400, 100},
      {first + 43210, last - 12345, 10},
      {first, last + 1, 10000},
  };
  for (const Range& range : ranges) {
    const SeriesAnswer answer = store.Series({range.from, range.to, range.points});
    ASSERT_EQ(answer.series.size(), 1u);
    const std::vector<SeriesBucket> expected =
        BruteForce(points, range.from, range.to, answer.step == 0 ? 1 : answer.step);
    const std::vector<SeriesBucket>& got = answer.series[0].buckets;
    ASSERT_EQ(got.size(), expected.size()) << range.from << ".." << range.to;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, expected[i].start);
      EXPECT_EQ(got[i].count, expected[i].count) << got[i].start;
      // Sums may be added in another order, so they are compared within 1e-9; min and max must be
      // exact.
      EXPECT_NEAR(got[i].sum, expected[i].sum, 1e-9) << got[i].start;
      EXPECT_EQ(got[i].min, expected[i].min) << got[i].start;
      EXPECT_EQ(got[i].max, expected[i].max) << got[i].start;
    }
  }
}

}  // namespace
}  // namespace keeper
