/*
 * Streams a store's history as one JSON document. ReadingPieceWriter, given the kHistoryJson
 * format, hands out pieces through NextPiece until it returns false. The fixture joins the pieces
 * and counts them. The tests check the compact layout with every field as a string, that a long
 * history comes in several pieces that still parse as one document, and that text bytes written
 * directly with sqlite3 that are not UTF-8 are replaced rather than failing.
 */
#include "keeper/formats/history_json.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

class HistoryJsonTest : public testing::Test {
 protected:
  // temp_ is declared before dir_, so it is constructed first and dir_ can read its path.
  support::TempDir temp_;
  const std::string dir_ = temp_.path();

  // Each call opens a new cursor from time 0 and resets *pieces, so one test can read the store
  // before and after Keep.
  std::string Document(ReadingStore& store, int* pieces) {
    ReadingPieceWriter writer(store.History(0), kHistoryJson);
    std::string document, piece;
    *pieces = 0;
    while (writer.NextPiece(&piece)) {
      document += piece;
      ++*pieces;
    }
    return document;
  }
};

TEST_F(HistoryJsonTest, WritesCompactJsonWithStringValues) {
  ReadingStore store = ReadingStore::OpenForKeeping(dir_ + "/r.sqlite3");
  int pieces = 0;
  // An empty store still yields the whole wrapper in one document.
  EXPECT_EQ(Document(store, &pieces), "{\"Readings\":[]}");
  store.Keep({Reading{"0123456789abcd", 1, 1396440000, "0.12", 0.12, 60},
              Reading{"a\"b", -1, 5, "1e-3", 0.001, -1}});
  EXPECT_EQ(Document(store, &pieces),
            "{\"Readings\":["
            "{\"serial\":\"a\\\"b\",\"id\":\"-1\",\"time\":\"5\",\"radiation\":\"1e-3\","
            "\"period\":\"-1\"},"
            "{\"serial\":\"0123456789abcd\",\"id\":\"1\",\"time\":\"1396440000\","
            "\"radiation\":\"0.12\",\"period\":\"60\"}]}");
}

TEST_F(HistoryJsonTest, ALongHistoryComesInPiecesThatJoinIntoOneDocument) {
  ReadingStore store = ReadingStore::OpenForKeeping(dir_ + "/r.sqlite3");
  std::vector<Reading> many;
  // Every reading takes more than 80 bytes: this is more than three pieces' worth.
  constexpr int kCount = static_cast<int>(3 * kReadingPieceBytes / 80);
  for (int i = 0; i < kCount; ++i) {
    // The times run from 0 to kCount - 1, so checking the last element's time checks both order
    // and completeness; ids cycle through 0 to 127.
    many.push_back(Reading{"0123456789abcd", i % 128, i, "0.1", 0.1, 60});
  }
  store.Keep(many);
  int pieces = 0;
  const auto document = nlohmann::json::parse(Document(store, &pieces));
  EXPECT_GT(pieces, 2);
  ASSERT_EQ(document["Readings"].size(), static_cast<std::size_t>(kCount));
  EXPECT_EQ(document["Readings"][kCount - 1]["time"], std::to_string(kCount - 1));
}

// A row another program wrote with bytes that are not UTF-8 (Latin-1 "é",
// a lone continuation byte, a cut sequence): U+FFFD each, the rest intact.
TEST_F(HistoryJsonTest, TextThatIsNotUtf8IsReplacedNotFatal) {
  const std::string path = dir_ + "/r.sqlite3";
  // Opening for keeping creates the readings table. The temporary store is destroyed at once,
  // before the raw connection writes.
  ReadingStore::OpenForKeeping(path);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "INSERT INTO readings VALUES (CAST(X'41E9428043E2' AS TEXT), 1, 7, "
                         "CAST(X'302EFF31' AS TEXT), 0.1, 60, 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  // Read back through a store opened only for reading.
  ReadingStore store = ReadingStore::OpenForReading(path);
  int pieces = 0;
  EXPECT_EQ(Document(store, &pieces),
            "{\"Readings\":[{\"serial\":\"A\xEF\xBF\xBD"
            "B\xEF\xBF\xBD"
            "C\xEF\xBF\xBD\","
            "\"id\":\"1\",\"time\":\"7\",\"radiation\":\"0.\xEF\xBF\xBD"
            "1\",\"period\":\"60\"}]}");
}

}  // namespace
}  // namespace keeper
