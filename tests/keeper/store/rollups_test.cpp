/*
 * Checks the hourly and daily rollup tables and kept_counts, which triggers keep in step with
 * readings. Readings are changed through the raw sqlite3 API as any other program could, and the
 * tables are compared with expected rows. Rows() and Table() turn query results into strings, so a
 * whole table compares in one EXPECT_EQ. Further tests check that the readings table refuses rows
 * that are not readings, that a keeper start rebuilds rollups that disagree with the readings,
 * that Keep updates them, and that BucketStart floors times.
 */
#include "keeper/store/rollups.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

#include "keeper/store/reading_store.h"
#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

// The rows of a query, each as its columns joined by spaces, numbers as %g.
std::vector<std::string> Rows(const std::string& path, const std::string& sql) {
  // Each call opens its own connection, so it sees whatever earlier connections committed.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  std::vector<std::string> rows;
  // A query that fails to prepare yields no rows instead of an error.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
    while (sqlite3_step(statement) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        if (i) row += ' ';
        // Every column that is not text, NULL included, prints through %g, so NULL prints as 0 and
        // large times lose digits, 1699999200 printing as 1.7e+09.
        if (sqlite3_column_type(statement, i) == SQLITE_TEXT) {
          row += reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
        } else {
          char number[32];
          std::snprintf(number, sizeof number, "%g", sqlite3_column_double(statement, i));
          row += number;
        }
      }
      rows.push_back(row);
    }
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return rows;
}

// Runs SQL as another program would, with the sqlite3 C API.
void Execute(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  char* error = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  // An SQL error message fails the current test and is shown with it.
  EXPECT_EQ(error, nullptr) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

class RollupsTest : public testing::Test {
 protected:
  void SetUp() override {
    path_ = dir_ + "/readings.sqlite3";
    // Opening for keeping creates the database with its tables and triggers; the store closes at
    // once, leaving the file to raw SQL.
    ReadingStore::OpenForKeeping(path_);
  }
  std::vector<std::string> Table(const char* table) {
    return Rows(path_, std::string("SELECT serial, start, count, sum, min, max FROM ") + table +
                           " ORDER BY serial, start");
  }

  support::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::string path_;
};

// aa's readings at 3599 and 3600 sit either side of an hour edge. 3600 and 7199 share the hour
// starting at 3600, giving count 2, sum 2 + 5 = 7, min 2 and max 5. -1 floors to hour -3600 and
// day -86400, and 86400 starts the second day.
constexpr char kInsert[] =
    "INSERT INTO readings VALUES ('aa', 1, 3599, '1', 1, 60, 0), ('aa', 2, 3600, '2', 2, 60, 0),"
    " ('aa', 3, 7199, '5', 5, 60, 0), ('aa', 4, -1, '7', 7, 60, 0),"
    " ('aa', 5, 86400, '3', 3, 60, 0), ('bb', 1, 10, '4', 4, 60, 0);";

// One step of the sequence: SQL that another program runs, and the full hourly and daily tables
// expected after it.
struct Change {
  const char* name;
  const char* sql;
  std::vector<std::string> hourly, daily;  // serial start count sum min max
};

// Each change follows the ones before it.
const Change kChanges[] = {
    {"inserted_rows_are_summed_also_before_1970",
     kInsert,
     {"aa -3600 1 7 7 7", "aa 0 1 1 1 1", "aa 3600 2 7 2 5", "aa 86400 1 3 3 3", "bb 0 1 4 4 4"},
     {"aa -86400 1 7 7 7", "aa 0 3 8 1 5", "aa 86400 1 3 3 3", "bb 0 1 4 4 4"}},
    {"a deleted maximum is looked up again",
     "DELETE FROM readings WHERE serial = 'aa' AND time = 7199",
     {"aa -3600 1 7 7 7", "aa 0 1 1 1 1", "aa 3600 1 2 2 2", "aa 86400 1 3 3 3", "bb 0 1 4 4 4"},
     {"aa -86400 1 7 7 7", "aa 0 2 3 1 2", "aa 86400 1 3 3 3", "bb 0 1 4 4 4"}},
    {"a moved reading leaves its bucket for another",
     "UPDATE readings SET time = 90000, radiation_value = 6 WHERE serial = 'bb'",
     {"aa -3600 1 7 7 7", "aa 0 1 1 1 1", "aa 3600 1 2 2 2", "aa 86400 1 3 3 3",
      "bb 90000 1 6 6 6"},
     {"aa -86400 1 7 7 7", "aa 0 2 3 1 2", "aa 86400 1 3 3 3", "bb 86400 1 6 6 6"}},
    {"a reading given another serial",
     "UPDATE readings SET serial = 'cc' WHERE time = 3600",
     {"aa -3600 1 7 7 7", "aa 0 1 1 1 1", "aa 86400 1 3 3 3", "bb 90000 1 6 6 6",
      "cc 3600 1 2 2 2"},
     {"aa -86400 1 7 7 7", "aa 0 1 1 1 1", "aa 86400 1 3 3 3", "bb 86400 1 6 6 6", "cc 0 1 2 2 2"}},
    {"a minimum changed in place",
     "UPDATE readings SET radiation_value = 9 WHERE time = 3599",
     {"aa -3600 1 7 7 7", "aa 0 1 9 9 9", "aa 86400 1 3 3 3", "bb 90000 1 6 6 6",
      "cc 3600 1 2 2 2"},
     {"aa -86400 1 7 7 7", "aa 0 1 9 9 9", "aa 86400 1 3 3 3", "bb 86400 1 6 6 6", "cc 0 1 2 2 2"}},
    // A program with sqlite3's defaults: REPLACE fires no delete trigger.
    {"a reading replaced by one of another value",
     "INSERT OR REPLACE INTO readings VALUES ('aa', 4, -1, '7', 8, 60, 1)",
     {"aa -3600 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 1 3 3 3", "bb 90000 1 6 6 6",
      "cc 3600 1 2 2 2"},
     {"aa -86400 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 1 3 3 3", "bb 86400 1 6 6 6", "cc 0 1 2 2 2"}},
    {"a replaced maximum",
     "REPLACE INTO readings VALUES ('aa', 5, 86400, '3', 1, 60, 1), ('aa', 6, 86401, '2', 2, 60, "
     "1)",
     {"aa -3600 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 2 3 1 2", "bb 90000 1 6 6 6",
      "cc 3600 1 2 2 2"},
     {"aa -86400 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 2 3 1 2", "bb 86400 1 6 6 6", "cc 0 1 2 2 2"}},
    {"an update that replaces another reading",
     "UPDATE OR REPLACE readings SET time = 86400, id = 5, radiation = '3' WHERE id = 6",
     {"aa -3600 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 1 2 2 2", "bb 90000 1 6 6 6",
      "cc 3600 1 2 2 2"},
     {"aa -86400 1 8 8 8", "aa 0 1 9 9 9", "aa 86400 1 2 2 2", "bb 86400 1 6 6 6", "cc 0 1 2 2 2"}},
    {"everything deleted", "DELETE FROM readings", {}, {}},
};

// Applies kChanges in order to one database, so each expectation includes every earlier step.
// After each step kept_counts must equal a count over readings; rows with kept 0 are left out, so
// a serial whose readings have all gone may keep a zero row.
TEST_F(RollupsTest, TriggersKeepHourAndDaySummariesRightForRowsOtherProgramsChange) {
  for (const Change& change : kChanges) {
    Execute(path_, change.sql);
    // The steps to watch: deleting aa's maximum 5 leaves hour 3600 as 1 2 2 2, so max has to be
    // found again. A REPLACE fires no delete trigger, yet the old 7 must leave hour -3600, which
    // becomes 8 8 8 with count still 1. UPDATE OR REPLACE removes the row it collides with and
    // moves id 6 onto time 86400, leaving one reading of 2.
    EXPECT_EQ(Table("hourly"), change.hourly) << change.name;
    EXPECT_EQ(Table("daily"), change.daily) << change.name;
    EXPECT_EQ(Rows(path_, "SELECT serial, kept FROM kept_counts WHERE kept > 0 ORDER BY serial"),
              Rows(path_, "SELECT serial, count(*) FROM readings GROUP BY serial ORDER BY serial"))
        << change.name;
  }
}

// Times are whole seconds less than 100,000,000,000 from 1970 and values are
// finite: whatever program writes, a row is refused rather than start an hour
// at a fraction of a second, hide from the history or print as infinity.
TEST_F(RollupsTest, RowsThatAreNotReadingsAreRefusedWhoeverWritesThem) {
  // Each statement breaks one rule: a fractional or text time; a time of magnitude 100,000,000,000
  // or more; an infinite value, as 9e999 overflows to infinity; a fractional id; a text value; a
  // blob serial; a text period; and an update that adds half a second.
  const char* const refused[] = {
      "INSERT INTO readings VALUES ('aa', 1, 1699999200.5, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 'soon', '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, -100000000000, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 100000000000, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 9223372036854775807, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', 9e999, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', -9e999, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1.5, 1699999200, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', 'high', 60, 0)",
      "INSERT INTO readings VALUES (x'aa', 1, 1699999200, '1', 1, 60, 0)",
      "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', 1, 'hourly', 0)",
      "UPDATE readings SET time = time + 0.5",
  };
  // The text '1699999201' and the real 1699999202.0 convert to whole integers, so they are
  // accepted and stored as integers, as checked below.
  Execute(path_,
          "INSERT INTO readings VALUES ('aa', 1, '1699999201', '1', 1, 60, 0),"
          " ('aa', 2, 1699999202.0, '2', 2, 60, 0)");
  for (const char* sql : refused) {
    sqlite3* db = nullptr;
    sqlite3_open(path_.c_str(), &db);
    // Each refusal must be SQLITE_CONSTRAINT; the refused UPDATE changes neither stored row.
    EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_CONSTRAINT) << sql;
    sqlite3_close(db);
  }
  EXPECT_EQ(Rows(path_, "SELECT serial, time, typeof(time) FROM readings ORDER BY time"),
            (std::vector<std::string>{"aa 1.7e+09 integer", "aa 1.7e+09 integer"}));
  // 1699999201 and 1699999202 share the hour starting at 1699999200; %g prints that start as
  // 1.7e+09, so the next query matches it exactly.
  EXPECT_EQ(Table("hourly"), std::vector<std::string>{"aa 1.7e+09 2 3 1 2"});
  EXPECT_EQ(Rows(path_, "SELECT start FROM hourly WHERE start = 1699999200"),
            std::vector<std::string>{"1.7e+09"});
}

// A program that dropped a trigger or wrote into the rollups: the keeper's
// next start counts the readings and makes the rollups again.
TEST_F(RollupsTest, RollupsThatDisagreeWithTheReadingsAreMadeAgainAtStart) {
  // Three ways to break agreement: drop the insert trigger and then add a reading, raise a kept
  // count, or delete an hour.
  const char* const damages[] = {
      "DROP TRIGGER rollups_added; INSERT INTO readings VALUES ('aa', 9, 7300, '4', 4, 60, 0)",
      "UPDATE kept_counts SET kept = kept + 1 WHERE serial = 'bb'",
      "DELETE FROM hourly WHERE start = 3600",
  };
  // SQLite's % keeps the sign of the time, so time - time % 3600 gives an hour start only for
  // times from 0; for -1 it gives 0.
  const char* const plain_hours =
      "SELECT serial, time - time % 3600 AS start, count(*), sum(radiation_value), "
      "min(radiation_value), max(radiation_value) FROM readings WHERE time >= 0 "
      "GROUP BY serial, start ORDER BY serial, start";
  const char* const plain_counts =
      "SELECT serial, count(*) FROM readings GROUP BY serial ORDER BY serial";
  Execute(path_, kInsert);
  for (const char* damage : damages) {
    Execute(path_, damage);
    // Reopening for keeping must notice the disagreement, say so on stderr and rebuild.
    testing::internal::CaptureStderr();
    { ReadingStore::OpenForKeeping(path_); }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("made them again"), std::string::npos) << damage << ": " << said;
    // Without the reading before 1970, whose plain hour would not be floored.
    EXPECT_EQ(Rows(path_, plain_hours),
              Rows(path_,
                   "SELECT serial, start, count, sum, min, max FROM hourly "
                   "WHERE start >= 0 ORDER BY serial, start"))
        << damage;
    EXPECT_EQ(Rows(path_, "SELECT serial, kept FROM kept_counts ORDER BY serial"),
              Rows(path_, plain_counts))
        << damage;
  }
  // Its triggers are back, and a start with nothing amiss says nothing.
  Execute(path_, "INSERT INTO readings VALUES ('cc', 1, 7400, '1', 1, 60, 0)");
  // kept_counts still matches after a new cc reading, so the insert trigger dropped in the first
  // damage is back.
  EXPECT_EQ(Rows(path_, "SELECT serial, kept FROM kept_counts ORDER BY serial"),
            Rows(path_, plain_counts));
  testing::internal::CaptureStderr();
  { ReadingStore::OpenForKeeping(path_); }
  // A start that finds nothing amiss writes nothing to stderr.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(RollupsTest, KeepCountsItsReadingsInTheSameTransaction) {
  ReadingStore store = ReadingStore::OpenForKeeping(path_);
  // Two readings 60 s apart fall in hour 3600 and day 0: count 2, sum 0.5 + 0.25 = 0.75, min 0.25,
  // max 0.5.
  store.Keep({Reading{"aa", 1, 3600, "0.5", 0.5, 60}, Reading{"aa", 2, 3660, "0.25", 0.25, 60}});
  EXPECT_EQ(Table("hourly"), std::vector<std::string>{"aa 3600 2 0.75 0.25 0.5"});
  EXPECT_EQ(Table("daily"), std::vector<std::string>{"aa 0 2 0.75 0.25 0.5"});
}

TEST(BucketStartTest, FloorsToMultiplesOfTheWidthSince1970) {
  // Floors instead of truncating: -1 goes to -3600. 1396440123 / 86400 floors to 16162, and 16162
  // × 86400 = 1396396800. Weeks are also counted from 1970: 2308 × 604800 = 1395878400.
  const std::int64_t cases[][3] = {{0, 3600, 0},
                                   {3599, 3600, 0},
                                   {3600, 3600, 3600},
                                   {-1, 3600, -3600},
                                   {-3600, 3600, -3600},
                                   {1396440123, 86400, 1396396800},
                                   {1396440123, 604800, 1395878400}};
  for (const auto& c : cases) EXPECT_EQ(BucketStart(c[0], c[1]), c[2]) << c[0] << " " << c[1];
}

}  // namespace
}  // namespace keeper
