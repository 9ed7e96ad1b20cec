/*
 * Stores readings in a temporary database through ReadingStore and writes them as CSV with
 * WriteCsv, which consumes a HistoryCursor from History(since). The tests check the header, the
 * row order, the quoting of odd serials, the UTC time column, the since cutoff, and the
 * replacement of bytes that are not UTF-8.
 */
#include "keeper/formats/csv_export.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

TEST(CsvExportTest, WritesAHeaderAndOneLinePerReadingWithUtcTimes) {
  const support::TempDir temp;
  const std::string dir = temp.path();
  {
    ReadingStore store = ReadingStore::OpenForKeeping(dir + "/r.sqlite3");
    // The rows come out in ascending time (and here id) order, not the order given to Keep.
    // Radiation is written from the stored text, not from the double. A field with a comma or
    // quote is quoted, with inner quotes doubled.
    store.Keep({Reading{"0123456789abcd", 2, 1396443600, "0.13", 0.13, 60},
                Reading{"0123456789abcd", 1, 1396440000, "0.1200000000000000", 0.12, 60},
                Reading{"odd,\"serial\"", -1, 0, "1e-3", 0.001, -1}});
    std::ostringstream all, recent;
    HistoryCursor cursor = store.History(0);
    WriteCsv(std::move(cursor), all);
    EXPECT_EQ(all.str(),
              "serial,id,time,time_utc,radiation,period\n"
              "\"odd,\"\"serial\"\"\",-1,0,1970-01-01T00:00:00Z,1e-3,-1\n"
              "0123456789abcd,1,1396440000,2014-04-02T12:00:00Z,0.1200000000000000,60\n"
              "0123456789abcd,2,1396443600,2014-04-02T13:00:00Z,0.13,60\n");
    // The cutoff is inclusive: History(1396443600) keeps the id 2 row at exactly that time and
    // drops the earlier ones.
    HistoryCursor since = store.History(1396443600);
    WriteCsv(std::move(since), recent);
    EXPECT_EQ(recent.str(),
              "serial,id,time,time_utc,radiation,period\n"
              "0123456789abcd,2,1396443600,2014-04-02T13:00:00Z,0.13,60\n");
  }
}

// The file is served as UTF-8: bytes of a row that are not become U+FFFD.
TEST(CsvExportTest, TextThatIsNotUtf8IsReplaced) {
  const support::TempDir temp;
  ReadingStore store = ReadingStore::OpenForKeeping(temp.path() + "/r.sqlite3");
  store.Keep({Reading{"A\xe9"
                      "B",
                      1, 60, "0.1\xff", 0.1, 1},
              Reading{"\xce\xbc,\xc3", 2, 120, "\xe2\x82\xac", 0.2, 1}});
  std::ostringstream csv;
  WriteCsv(store.History(0), csv);
  // Each invalid byte becomes one three-byte replacement sequence. The second serial stays quoted
  // because of its comma.
  EXPECT_EQ(csv.str(),
            "serial,id,time,time_utc,radiation,period\n"
            "A\xEF\xBF\xBD"
            "B,1,60,1970-01-01T00:01:00Z,0.1\xEF\xBF\xBD,1\n"
            "\"\xce\xbc,\xEF\xBF\xBD\",2,120,1970-01-01T00:02:00Z,\xe2\x82\xac,1\n");
}

}  // namespace
}  // namespace keeper
