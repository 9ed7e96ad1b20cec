/*
 * Tests how OpenForKeeping brings databases of earlier layouts, built from SQL files plus a few
 * inserts, up to layout 3. Rollups and counts are built from the readings once, with a message on
 * stderr. Rows whose time is not a whole second are set aside, and a later layout is refused and
 * left untouched. OpenForReading must leave old layouts as they are while still giving their
 * history. Helpers build files with the sqlite3 API and read single values back as text.
 */
#include "keeper/store/schema_upgrade.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "keeper/store/reading_store.h"
#include "tests/keeper/build_paths.h"
#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

// The whole file as text, or an empty string if it cannot be opened.
std::string FileText(const char* path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// A database as the first layout made it, with three readings.
std::string LayoutOne() {
  // 1396440000 and 1396443599 lie 3599 seconds apart in one hour; 1396526400 is 86400 seconds
  // after the first, a day later.
  return FileText(keeper_test::LayoutOneSql()) +
         "INSERT INTO readings VALUES ('aa', 1, 1396440000, '0.5', 0.5, 60, 0),\n"
         "  ('aa', 2, 1396443599, '0.25', 0.25, 60, 0), ('aa', 3, 1396526400, '1', 1, 60, 0);\n";
}

// Returns the first column of the first row as text; it is empty when there is no row or the value
// is NULL, and reals come back in SQLite's own text, such as 1.0.
std::string QueryText(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::string text;
  sqlite3_prepare_v2(db, sql, -1, &statement, nullptr);
  if (sqlite3_step(statement) == SQLITE_ROW) {
    const auto* value = sqlite3_column_text(statement, 0);
    if (value) text = reinterpret_cast<const char*>(value);
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return text;
}

class SchemaUpgradeTest : public testing::Test {
 protected:
  void SetUp() override { path_ = dir_ + "/readings.sqlite3"; }
  // ASSERT in a void helper returns only from Make, so the calling test still runs after a failure
  // here.
  void Make(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }

  support::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::string path_;
};

TEST_F(SchemaUpgradeTest, TheFirstLayoutGainsRollupsOfWhatIsKeptOnceAtStart) {
  Make(LayoutOne());
  testing::internal::CaptureStderr();
  { ReadingStore::OpenForKeeping(path_); }
  const std::string said = testing::internal::GetCapturedStderr();
  // The message must name the path, both layouts and the number of readings.
  EXPECT_NE(said.find("upgrading " + path_ + " from database layout 1 to 3 (3 readings"),
            std::string::npos)
      << said;
  EXPECT_EQ(QueryText(path_, "PRAGMA user_version"), "3");
  // Hour 1396440000 holds 0.5 and 0.25: count 2, sum 0.75. The reading at 1396526400 gets its own
  // hour, and days floor to 1396396800 and 1396483200.
  EXPECT_EQ(QueryText(path_,
                      "SELECT group_concat(start || ':' || count || ':' || sum || ':' || min || "
                      "':' || max, ' ') FROM (SELECT * FROM hourly ORDER BY start)"),
            "1396440000:2:0.75:0.25:0.5 1396526400:1:1.0:1.0:1.0");
  EXPECT_EQ(QueryText(path_,
                      "SELECT group_concat(start || ':' || count || ':' || sum, ' ') "
                      "FROM (SELECT * FROM daily ORDER BY start)"),
            "1396396800:2:0.75 1396483200:1:1.0");

  // Once: the next start says nothing, and the triggers count new rows.
  testing::internal::CaptureStderr();
  {
    ReadingStore store = ReadingStore::OpenForKeeping(path_);
    // A reading one second into the last hour raises that hour's count to 2 and its max to 3, so
    // the triggers are in place after the upgrade.
    store.Keep({Reading{"aa", 4, 1396526401, "3", 3, 60}});
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(QueryText(path_, "SELECT count || ':' || max FROM hourly WHERE start = 1396526400"),
            "2:3.0");
}

// The second layout's triggers missed the rows a REPLACE removed: its counts
// are made again from the readings, and from then on REPLACE is counted.
TEST_F(SchemaUpgradeTest, TheSecondLayoutsCountsAreMadeAgainAndReplacesCountedFromThen) {
  // Under layout two, replacing aa's id 1 raises kept to 3 while aa holds 2 rows, which the ASSERT
  // below confirms.
  const char* const replace =
      "INSERT OR REPLACE INTO readings VALUES ('aa', 1, 1396440000, '0.5', 0.75, 60, 1);";
  Make(FileText(keeper_test::LayoutTwoSql()) +
       "INSERT INTO readings VALUES ('aa', 1, 1396440000, '0.5', 0.5, 60, 0),\n"
       "  ('aa', 2, 1396443599, '0.25', 0.25, 60, 0), ('bb', 1, 1396526400, '1', 1, 60, 0);\n" +
       replace);
  ASSERT_EQ(QueryText(path_, "SELECT kept FROM kept_counts WHERE serial = 'aa'"), "3");
  testing::internal::CaptureStderr();
  { ReadingStore::OpenForKeeping(path_); }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("from database layout 2 to 3 (3 readings"), std::string::npos) << said;
  const char* const counts =
      "SELECT group_concat(serial || ':' || kept, ' ') FROM "
      "(SELECT * FROM kept_counts ORDER BY serial)";
  const char* const hours =
      "SELECT group_concat(serial || ':' || start || ':' || count || ':' || sum || ':' || min || "
      "':' || max, ' ') FROM (SELECT * FROM hourly ORDER BY serial, start)";
  const char* const days =
      "SELECT group_concat(serial || ':' || start || ':' || count || ':' || sum, ' ') "
      "FROM (SELECT * FROM daily ORDER BY serial, start)";
  // After the upgrade aa counts 2; its hour sums 0.75 + 0.25 = 1.0 with min 0.25 and max 0.75, and
  // the replaced 0.5 is gone.
  EXPECT_EQ(QueryText(path_, counts), "aa:2 bb:1");
  EXPECT_EQ(QueryText(path_, hours), "aa:1396440000:2:1.0:0.25:0.75 bb:1396526400:1:1.0:1.0:1.0");
  EXPECT_EQ(QueryText(path_, days), "aa:1396396800:2:1.0 bb:1396483200:1:1.0");
  // The same REPLACE run under layout 3 leaves counts and hours unchanged.
  Make(replace);
  EXPECT_EQ(QueryText(path_, counts), "aa:2 bb:1");
  EXPECT_EQ(QueryText(path_, hours), "aa:1396440000:2:1.0:0.25:0.75 bb:1396526400:1:1.0:1.0:1.0");
}

// Rows another program wrote into the second layout: 1,005 within one second
// at fractional times, and a time that is text.
std::string LayoutTwoWithOddTimes() {
  std::string sql = FileText(keeper_test::LayoutTwoSql()) +
                    "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', 1, 60, 0),\n"
                    "  ('aa', 2, 1699999201, '2', 2, 60, 0), ('aa', 3, 1700002800, '3', 3, 60, 0),"
                    "  ('aa', 4, 'soon', '4', 4, 60, 0);\n";
  // For i from 1 to 1005, i / 1006.0 stays below 1, so each row lies between 1699999200 and
  // 1699999201; with 'soon' that makes 1006 rows to set aside out of 1009.
  sql +=
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005)\n"
      "INSERT INTO readings SELECT 'aa', i, 1699999200 + i / 1006.0, '5', 5, 60, 0 FROM n;\n";
  return sql;
}

// The history of a store, each reading as "serial id time", stopping after
// `limit` so that an endless one ends the test.
std::vector<std::string> HistoryOf(ReadingStore& store, std::size_t limit) {
  std::vector<std::string> rows;
  HistoryCursor cursor = store.History(kEarliestTime);
  Reading reading;
  // Stops at limit even if Next never returns false.
  while (rows.size() < limit && cursor.Next(&reading)) {
    rows.push_back(reading.serial + " " + std::to_string(reading.id) + " " +
                   std::to_string(reading.time));
  }
  return rows;
}

TEST_F(SchemaUpgradeTest, TimesThatAreNotWholeSecondsAreSetAsideAndNeverRepeatInTheHistory) {
  Make(LayoutTwoWithOddTimes());
  ASSERT_EQ(QueryText(path_, "SELECT count(*) FROM readings"), "1009");
  const std::vector<std::string> whole = {"aa 1 1699999200", "aa 2 1699999201", "aa 3 1700002800"};
  {
    // A reader leaves the layout as it is, and its history still ends.
    ReadingStore reader = ReadingStore::OpenForReading(path_);
    // The reader sees only the three whole-second readings, and its history ends.
    EXPECT_EQ(HistoryOf(reader, 5000), whole);
  }
  testing::internal::CaptureStderr();
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("set aside 1006 rows"), std::string::npos) << said;
  EXPECT_EQ(HistoryOf(store, 5000), whole);
  EXPECT_EQ(QueryText(path_, "SELECT count(*) FROM readings_set_aside"), "1006");
  // The hour 1699999200 holds the readings at 1699999200 and 1699999201, and 1700002800 holds one;
  // no set-aside row is counted.
  EXPECT_EQ(QueryText(path_,
                      "SELECT group_concat(start || ':' || count, ' ') FROM "
                      "(SELECT * FROM hourly ORDER BY start)"),
            "1699999200:2 1700002800:1");
  EXPECT_EQ(QueryText(path_, "SELECT kept FROM kept_counts WHERE serial = 'aa'"), "3");
}

TEST_F(SchemaUpgradeTest, AReaderLeavesTheFirstLayoutAsItIs) {
  Make(LayoutOne());
  {
    ReadingStore reader = ReadingStore::OpenForReading(path_);
    // From 0, all three readings of layout one are read; user_version stays 1 afterwards.
    HistoryCursor cursor = reader.History(0);
    Reading reading;
    int count = 0;
    while (cursor.Next(&reading)) ++count;
    EXPECT_EQ(count, 3);
  }
  EXPECT_EQ(QueryText(path_, "PRAGMA user_version"), "1");
}

TEST_F(SchemaUpgradeTest, ALaterLayoutIsRefusedAndLeftAlone) {
  // user_version 4 is newer than 3: opening for keeping must refuse the file as not a keeper
  // database, change no version and create no hourly table.
  Make(LayoutOne() + "PRAGMA user_version = 4;");
  try {
    ReadingStore::OpenForKeeping(path_);
    FAIL() << "opened a layout from the future";
  } catch (const StoreOpenError& e) {
    EXPECT_TRUE(e.not_keeper_database()) << e.what();
  }
  EXPECT_EQ(QueryText(path_, "PRAGMA user_version"), "4");
  EXPECT_EQ(QueryText(path_, "SELECT count(*) FROM sqlite_schema WHERE name = 'hourly'"), "0");
}

}  // namespace
}  // namespace keeper
