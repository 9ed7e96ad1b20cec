/*
 * Exercises ReadingStore against a real SQLite file in a temporary folder. Keep stores readings
 * without duplicates and reports counts and the new ones. History walks readings through a
 * HistoryCursor, and Summaries and MeanRadiation aggregate them per serial. Opening must refuse
 * files that are not the keeper's. OpenForKeeping has to create the missing sub folder of path_,
 * while OpenForReading must never create anything. Each test gets its own TempDir, so tests share
 * no state.
 */
#include "keeper/store/reading_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

namespace fs = std::filesystem;

class ReadingStoreTest : public testing::Test {
 protected:
  // Declared before dir_ and path_, because members initialise in declaration order and dir_ reads
  // this folder's path.
  support::TempDir temp_;

  // Reads the whole file in binary so that comparisons are byte for byte; a missing file gives an
  // empty string.
  static std::string Bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void Write(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }

  const std::string dir_ = temp_.path();
  const std::string path_ = dir_ + "/sub/readings.sqlite3";
};

// The value is parsed from the radiation text, so text and number agree unless a test builds a
// Reading by hand; period defaults to 60.
Reading Point(const std::string& serial, std::int64_t id, std::int64_t time,
              const std::string& radiation, std::int64_t period = 60) {
  return Reading{serial, id, time, radiation, std::stod(radiation), period};
}

// Drains a cursor from since onwards; the one Reading is overwritten by each call to Next.
std::vector<Reading> All(ReadingStore& store, std::int64_t since = 0) {
  std::vector<Reading> all;
  HistoryCursor cursor = store.History(since);
  for (Reading r; cursor.Next(&r);) all.push_back(r);
  return all;
}

TEST_F(ReadingStoreTest, KeepsEachReadingOnceAndNeverMergesDifferentOnes) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  const std::vector<Reading> log{Point("aa", 1, 100, "0.12"), Point("aa", 2, 200, "0.13")};
  EXPECT_EQ(store.Keep(log).stored, 2);
  // Keeping the same log again stores nothing, so a reading is recognised as already kept.
  EXPECT_EQ(store.Keep(log).stored, 0);
  // Each differs from the first point in one member only.
  const std::vector<Reading> neighbours{Point("bb", 1, 100, "0.12"), Point("aa", 9, 100, "0.12"),
                                        Point("aa", 1, 101, "0.12"), Point("aa", 1, 100, "0.120"),
                                        Point("aa", 1, 100, "0.12", 30)};
  // All five neighbours are stored, so a reading is a duplicate only when serial, id, time,
  // radiation text and period all match; "0.120" is new beside "0.12" although both parse to the
  // same value.
  EXPECT_EQ(store.Keep(neighbours).stored, 5);
  // Keep with no readings and a serial reports that serial's total: aa has 2 from the log plus 4
  // of the neighbours, bb has 1, and an unknown serial has 0.
  EXPECT_EQ(store.Keep({}, "aa").kept, 6);
  EXPECT_EQ(store.Keep({}, "bb").kept, 1);
  EXPECT_EQ(store.Keep({}, "cc").kept, 0);
  EXPECT_EQ(store.Keep(log, "aa").kept, 6) << "counted when nothing is new, too";
}

TEST_F(ReadingStoreTest, NamesTheReadingsThatWereNew) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  store.Keep({Point("aa", 1, 100, "0.12")});
  // fresh lists the new readings in the order given, 3 before 2, and leaves out id 1, which was
  // already kept.
  const auto outcome = store.Keep(
      {Point("aa", 1, 100, "0.12"), Point("aa", 3, 300, "0.3"), Point("aa", 2, 200, "0.2")});
  ASSERT_EQ(outcome.fresh.size(), 2u);
  EXPECT_EQ(outcome.fresh[0].id, 3);
  EXPECT_EQ(outcome.fresh[1].id, 2);
  EXPECT_TRUE(store.Keep({Point("aa", 2, 200, "0.2")}).fresh.empty());
}

TEST_F(ReadingStoreTest, KeepsTheRadiationTextAsReceivedBesideItsValue) {
  {
    ReadingStore store = ReadingStore::OpenForKeeping(path_);
    // Edge values that must survive closing and reopening: a negative id and period, and a time of
    // 2^32 - 1, past the 32-bit signed range; the trailing zeros show that the text is kept as
    // received.
    store.Keep({Point("aa", -1, 4294967295LL, "0.1000000000000000", -1)});
  }
  ReadingStore reader = ReadingStore::OpenForReading(path_);
  const auto all = All(reader);
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].radiation, "0.1000000000000000");
  EXPECT_DOUBLE_EQ(all[0].radiation_value, 0.1);
  EXPECT_EQ(all[0].id, -1);
  EXPECT_EQ(all[0].time, 4294967295LL);
  EXPECT_EQ(all[0].period, -1);
}

TEST_F(ReadingStoreTest, HistoryIsInTimeOrderFromSince) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  // Two readings share time 300; history orders by time and then by serial, so aa comes before bb
  // although bb was given first.
  store.Keep({Point("bb", 3, 300, "0.3"), Point("aa", 1, 100, "0.1"), Point("aa", 2, 200, "0.2"),
              Point("aa", 3, 300, "0.4")});
  const auto all = All(store);
  ASSERT_EQ(all.size(), 4u);
  EXPECT_EQ(all[0].time, 100);
  EXPECT_EQ(all[1].time, 200);
  EXPECT_EQ(all[2].serial, "aa");
  EXPECT_EQ(all[3].serial, "bb");
  // since is inclusive: from 200 gives the reading at 200 and both at 300.
  EXPECT_EQ(All(store, 200).size(), 3u);
  EXPECT_EQ(All(store, 301).size(), 0u);
}

// Pages end inside runs of readings of the same second: none is read twice
// or skipped, and the range's end holds.
TEST_F(ReadingStoreTest, HistoryPagesNeitherRepeatNorSkipReadings) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  std::vector<Reading> readings;
  // Two and a half pages of rows, so the walk crosses two page boundaries.
  const int count = static_cast<int>(kHistoryPageRows) * 5 / 2;
  // Times are i / 700, so each second holds 700 readings whose serials alternate between aa and bb
  // and whose ids rise.
  for (int i = 0; i < count; ++i) readings.push_back(Point(i % 2 ? "bb" : "aa", i, i / 700, "0.1"));
  store.Keep(readings);
  const auto all = All(store);
  ASSERT_EQ(all.size(), readings.size());
  for (std::size_t i = 1; i < all.size(); ++i) {
    const auto key = [](const Reading& r) { return std::make_tuple(r.time, r.serial, r.id); };
    // A strictly rising (time, serial, id) proves both the order and that no reading comes twice.
    EXPECT_LT(key(all[i - 1]), key(all[i])) << i;
  }
  std::size_t in_range = 0;
  // The end bound is exclusive, so History(1, 3) gives seconds 1 and 2: 700 readings each, 1400 in
  // all.
  HistoryCursor cursor = store.History(1, 3);
  for (Reading r; cursor.Next(&r);) {
    EXPECT_TRUE(r.time == 1 || r.time == 2) << r.time;
    ++in_range;
  }
  EXPECT_EQ(in_range, 1400u);
}

TEST_F(ReadingStoreTest, SummariesNameTheNewestReadingOfEachSerial) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  // aa's newest reading is at time 300 although it was given second and has id 2, so newest means
  // latest time; its value 0.25 and period 10 must come from that same reading.
  store.Keep({Point("aa", 1, 100, "0.1"), Point("aa", 2, 300, "0.25", 10),
              Point("aa", 3, 200, "0.2"), Point("bb", 1, 50, "1.5")});
  const auto summaries = store.Summaries();
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].serial, "aa");
  EXPECT_EQ(summaries[0].kept, 3);
  EXPECT_EQ(summaries[0].newest_time, 300);
  EXPECT_DOUBLE_EQ(summaries[0].newest_radiation, 0.25);
  EXPECT_EQ(summaries[0].newest_period, 10);
  EXPECT_EQ(summaries[1].serial, "bb");
  EXPECT_EQ(summaries[1].kept, 1);
  // bb's period is the default 60 from Point.
  EXPECT_EQ(summaries[1].newest_period, 60);
}

TEST_F(ReadingStoreTest, MeanRadiationCoversOneSerialFromTheStartUpToTheEnd) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  store.Keep({Point("aa", 1, 100, "0.1"), Point("aa", 2, 200, "0.2"), Point("aa", 3, 300, "0.6"),
              Point("aa", 4, 400, "9"), Point("bb", 1, 200, "5")});
  struct Case {
    std::string serial;
    std::int64_t from, to;
    std::optional<double> mean;
  };
  // from is inclusive and to exclusive. For aa, 100..400 averages 0.1, 0.2 and 0.6 to 0.3 and
  // leaves out the 9 at 400. From 101 drops the 0.1, giving 0.4. 0..1000 gives (0.1 + 0.2 + 0.6 +
  // 9) / 4 = 2.475. An empty range or an unknown serial gives no value.
  const Case cases[] = {{"aa", 100, 400, 0.3},          {"aa", 101, 400, 0.4},
                        {"aa", 0, 1000, 2.475},         {"aa", 400, 401, 9.0},
                        {"aa", 500, 600, std::nullopt}, {"bb", 0, 1000, 5.0},
                        {"cc", 0, 1000, std::nullopt}};
  for (const Case& c : cases) {
    const auto mean = store.MeanRadiation(c.serial, c.from, c.to);
    ASSERT_EQ(mean.has_value(), c.mean.has_value()) << c.serial << " " << c.from;
    if (mean) {
      EXPECT_DOUBLE_EQ(*mean, *c.mean) << c.serial << " " << c.from;
    }
  }
}

TEST_F(ReadingStoreTest, APollWithNothingNewWritesNothing) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  const std::vector<Reading> log{Point("aa", 1, 100, "0.12"), Point("aa", 2, 200, "0.13")};
  store.Keep(log);
  const std::string db_before = Bytes(path_);
  const std::string wal_before = Bytes(path_ + "-wal");
  // The -wal file must hold bytes after the first Keep, so that the comparisons below could catch
  // a write.
  ASSERT_FALSE(wal_before.empty());
  EXPECT_EQ(store.Keep(log).stored, 0);
  EXPECT_EQ(store.Keep({}, "aa").stored, 0);
  // Unchanged bytes in both the database and its -wal file show that a Keep with nothing new, or
  // one that only counts, writes nothing.
  EXPECT_EQ(Bytes(path_), db_before);
  EXPECT_EQ(Bytes(path_ + "-wal"), wal_before);
}

TEST_F(ReadingStoreTest, ReadingDoesNotCreateADatabase) {
  try {
    // Opening a missing file for reading must throw with not_keeper_database false and leave no
    // file behind.
    ReadingStore::OpenForReading(path_);
    FAIL() << "opened a database that does not exist";
  } catch (const StoreOpenError& e) {
    EXPECT_FALSE(e.not_keeper_database());
  }
  EXPECT_FALSE(fs::exists(path_));
}

TEST_F(ReadingStoreTest, AnUnusablePlaceIsWorthRetrying) {
  try {
    // /dev/null is not a folder, so nothing can be made under it; this failure must also report
    // not_keeper_database as false.
    ReadingStore::OpenForKeeping("/dev/null/readings.sqlite3");
    FAIL() << "opened a database under /dev/null";
  } catch (const StoreOpenError& e) {
    EXPECT_FALSE(e.not_keeper_database()) << e.what();
  }
}

// Files that are not the keeper's: each is refused and left byte for byte.
TEST_F(ReadingStoreTest, RefusesOtherFilesAndLeavesThemAlone) {
  fs::create_directories(dir_ + "/sub");
  // A damaged keeper database: the header survives, the pages after it do not.
  {
    ReadingStore store = ReadingStore::OpenForKeeping(path_);
    std::vector<Reading> many;
    // 2000 readings grow the file past 8192 bytes, as asserted below, so overwriting every seventh
    // byte from offset 4096 keeps the first 4096 bytes and spoils the rest.
    for (int i = 0; i < 2000; ++i) many.push_back(Point("aa", i, i, "0.1"));
    store.Keep(many);
  }
  std::string damaged = Bytes(path_);
  ASSERT_GT(damaged.size(), 8192u);
  for (std::size_t i = 4096; i < damaged.size(); i += 7) damaged[i] = '\x5a';
  // Someone else's SQLite database.
  const std::string foreign = dir_ + "/foreign.sqlite3";
  {
    // Made with the plain sqlite3 API, so the file is a valid database holding only a table of its
    // own.
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE notes(text); INSERT INTO notes VALUES('mine');", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::pair<std::string, std::string> files[] = {
      {dir_ + "/notes.txt", "These are my notes, not a database.\n"},
      {dir_ + "/damaged.sqlite3", damaged},
      {foreign, Bytes(foreign)},
  };
  for (const auto& [path, bytes] : files) {
    // The foreign file already exists with its recorded bytes; the other two are written from
    // theirs.
    if (path != foreign) Write(path, bytes);
    for (bool keeping : {true, false}) {
      try {
        if (keeping) {
          ReadingStore::OpenForKeeping(path);
        } else {
          // For reading, the refusal may come from opening or from CheckIntact; either way it must
          // throw with not_keeper_database true.
          ReadingStore::OpenForReading(path).CheckIntact();
        }
        ADD_FAILURE() << path << " was taken for a keeper database";
      } catch (const StoreOpenError& e) {
        EXPECT_TRUE(e.not_keeper_database()) << path << ": " << e.what();
      }
      // Checked after each attempt, so a change made by the keeping open is caught before the
      // reading open runs.
      EXPECT_EQ(Bytes(path), bytes) << path;
    }
  }
}

}  // namespace
}  // namespace keeper
