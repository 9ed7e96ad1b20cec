#include "keeper/store/reading_store.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "keeper/store/readings_table.h"
#include "keeper/store/rollups.h"
#include "keeper/store/schema_upgrade.h"

namespace keeper {
namespace {

// Marks a database as the keeper's ("dbkp"), so that no other file is taken for one.
constexpr std::int64_t kApplicationId = 0x64626b70;

// Counting a serial's readings at every poll would cost a scan of them all.
constexpr char kKeptCounts[] =
    "CREATE TABLE kept_counts (serial TEXT PRIMARY KEY, kept INTEGER NOT NULL) WITHOUT ROWID";

constexpr char kSameReading[] =
    "SELECT 1 FROM readings WHERE serial = ?1 AND id = ?2 AND time = ?3 AND radiation = ?4 "
    "AND period = ?5";
constexpr char kInsert[] =
    "INSERT OR IGNORE INTO readings (serial, id, time, radiation, radiation_value, period, "
    "stored_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)";

bool IsForeignFile(int code) {
  return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

void BindKey(SqliteStatement& statement, const Reading& reading) {
  statement.BindText(1, reading.serial);
  statement.BindInt64(2, reading.id);
  statement.BindInt64(3, reading.time);
  statement.BindText(4, reading.radiation);
}

// Checks that `db` is a keeper database; makes it one when it is empty.
void CheckOrCreateSchema(SqliteConnection& db, const std::string& path, bool may_create) {
  const std::int64_t application_id = db.QueryInt64("PRAGMA application_id");
  const bool unmade =
      application_id == 0 && db.QueryInt64("SELECT count(*) FROM sqlite_schema") == 0;
  if (unmade && !may_create) throw StoreNotMadeError(path);
  if (unmade) {
    db.Execute("PRAGMA journal_mode = WAL");
    SqliteTransaction transaction(db, SqliteTransaction::Kind::kWrite);
    CreateReadingsTable(db);
    db.Execute(kKeptCounts);
    CreateRollups(db);
    db.Execute(("PRAGMA application_id = " + std::to_string(kApplicationId)).c_str());
    db.Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    transaction.Commit();
    return;
  }
  if (application_id != kApplicationId) {
    throw StoreOpenError(path + " is not a dosebridge-keeper database", true);
  }
  const std::int64_t version = db.QueryInt64("PRAGMA user_version");
  if (version < kFirstSchemaVersion || version > kSchemaVersion) {
    throw StoreOpenError(path + " has a database layout this keeper does not know", true);
  }
  if (!may_create) return;
  // A reader leaves an older layout alone: the keeper upgrades it at start,
  // or checks that its rollups count what is kept.
  if (version < kSchemaVersion) {
    UpgradeSchema(db, path, version);
  } else if (RepairRollups(db)) {
    std::fprintf(stderr,
                 "the hourly and daily summaries of %s did not count what is kept: made them "
                 "again\n",
                 path.c_str());
    std::fflush(stderr);
  }
}

}  // namespace

ReadingStore ReadingStore::OpenForKeeping(const std::string& path) {
  std::error_code error;
  // The path is UTF-8 (sqlite3_open_v2 takes it so) on every platform.
  const std::filesystem::path folder = std::filesystem::u8path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, error);
  if (error)
    throw StoreOpenError("cannot make " + folder.u8string() + ": " + error.message(), false);
  try {
    SqliteConnection db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    db.SetBusyTimeout(kBusyTimeout);
    CheckOrCreateSchema(db, path, true);
    // Survives kill -9 with every committed poll; a power cut may lose the last.
    db.Execute("PRAGMA synchronous = NORMAL");
    ReadingStore store(std::move(db), path);
    store.CheckIntact();
    return store;
  } catch (const SqliteError& e) {
    throw StoreOpenError(path + ": " + e.what(), IsForeignFile(e.code()));
  }
}

ReadingStore ReadingStore::OpenForReading(const std::string& path) {
  try {
    SqliteConnection db(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    db.SetBusyTimeout(kBusyTimeout);
    CheckOrCreateSchema(db, path, false);
    return ReadingStore(std::move(db), path);
  } catch (const SqliteError& e) {
    throw StoreOpenError(path + ": " + e.what(), IsForeignFile(e.code()));
  }
}

void ReadingStore::CheckIntact() {
  try {
    SqliteStatement check = db_.Prepare("PRAGMA quick_check");
    if (!check.Step() || check.ColumnText(0) != "ok") {
      throw StoreOpenError(path_ + " is damaged (quick_check: " + check.ColumnText(0) + ")", true);
    }
  } catch (const SqliteError& e) {
    throw StoreOpenError(path_ + ": " + e.what(), IsForeignFile(e.code()));
  }
}

bool ReadingStore::IsKept(const Reading& reading) {
  if (!lookup_) lookup_.emplace(db_.Prepare(kSameReading));
  lookup_->Reset();
  BindKey(*lookup_, reading);
  lookup_->BindInt64(5, reading.period);
  const bool kept = lookup_->Step();
  lookup_->Reset();  // ends the statement's read
  return kept;
}

std::int64_t ReadingStore::Kept(const std::string& serial) {
  if (!count_) count_.emplace(db_.Prepare("SELECT kept FROM kept_counts WHERE serial = ?1"));
  count_->Reset();
  count_->BindText(1, serial);
  const std::int64_t kept = count_->Step() ? count_->ColumnInt64(0) : 0;
  count_->Reset();
  return kept;
}

ReadingStore::KeepOutcome ReadingStore::Keep(const std::vector<Reading>& readings,
                                             const std::string& serial) {
  KeepOutcome outcome;
  // Look first, in one read transaction: most polls find nothing new, and
  // then take no write lock at all.
  std::vector<const Reading*> fresh;
  {
    SqliteTransaction look(db_, SqliteTransaction::Kind::kRead);
    for (const Reading& reading : readings) {
      if (!IsKept(reading)) fresh.push_back(&reading);
    }
    if (fresh.empty()) outcome.kept = Kept(serial);
    look.Commit();
  }
  if (fresh.empty()) return outcome;
  const std::int64_t now = std::time(nullptr);
  SqliteTransaction write(db_, SqliteTransaction::Kind::kWrite);
  SqliteStatement insert = db_.Prepare(kInsert);
  for (const Reading* reading : fresh) {
    insert.Reset();
    BindKey(insert, *reading);
    insert.BindDouble(5, reading->radiation_value);
    insert.BindInt64(6, reading->period);
    insert.BindInt64(7, now);
    insert.Step();
    if (db_.Changes() == 0) continue;
    ++outcome.stored;
    outcome.fresh.push_back(*reading);
  }
  outcome.kept = Kept(serial);
  write.Commit();
  return outcome;
}

std::vector<SerialSummary> ReadingStore::Summaries() {
  std::vector<SerialSummary> summaries;
  SqliteStatement counts =
      db_.Prepare("SELECT serial, kept FROM kept_counts WHERE kept > 0 ORDER BY serial");
  SqliteStatement newest = db_.Prepare(
      "SELECT radiation_value, time, period FROM readings WHERE serial = ?1 "
      "ORDER BY time DESC, id DESC LIMIT 1");
  while (counts.Step()) {
    SerialSummary summary{counts.ColumnText(0), counts.ColumnInt64(1)};
    newest.Reset();
    newest.BindText(1, summary.serial);
    if (newest.Step()) {
      summary.newest_radiation = newest.ColumnDouble(0);
      summary.newest_time = newest.ColumnInt64(1);
      summary.newest_period = newest.ColumnInt64(2);
    }
    summaries.push_back(std::move(summary));
  }
  return summaries;
}

std::optional<double> ReadingStore::MeanRadiation(const std::string& serial, std::int64_t from,
                                                  std::int64_t to) {
  // A range of the (serial, time) index: a day of readings, however long the history.
  if (!mean_) {
    mean_.emplace(
        db_.Prepare("SELECT avg(radiation_value), count(*) FROM readings "
                    "WHERE serial = ?1 AND time >= ?2 AND time < ?3"));
  }
  mean_->Reset();
  mean_->BindText(1, serial);
  mean_->BindInt64(2, from);
  mean_->BindInt64(3, to);
  std::optional<double> mean;
  if (mean_->Step() && mean_->ColumnInt64(1) > 0) mean = mean_->ColumnDouble(0);
  mean_->Reset();
  return mean;
}

HistoryCursor ReadingStore::History(std::int64_t from, std::int64_t to) {
  // In the order of the primary key, so that each page is one seek, and
  // resumes exactly after the last row read: an older layout's table, which a
  // reader leaves as it is, may hold times that are not whole seconds, and
  // those no reader takes.
  SqliteStatement first = db_.Prepare(
      "SELECT serial, id, time, radiation, radiation_value, period FROM readings "
      "WHERE time >= ?1 AND time < ?2 AND typeof(time) = 'integer' "
      "ORDER BY time, serial, id, radiation, period LIMIT ?3");
  SqliteStatement after = db_.Prepare(
      "SELECT serial, id, time, radiation, radiation_value, period FROM readings "
      "WHERE (time, serial, id, radiation, period) > (?1, ?2, ?3, ?4, ?5) AND time < ?6 "
      "AND typeof(time) = 'integer' ORDER BY time, serial, id, radiation, period LIMIT ?7");
  return HistoryCursor(std::move(first), std::move(after), from, to);
}

bool HistoryCursor::Next(Reading* reading) {
  if (next_ == page_.size()) {
    if (finished_) return false;
    FetchPage();
    if (page_.empty()) return false;
  }
  *reading = page_[next_++];
  return true;
}

void HistoryCursor::FetchPage() {
  SqliteStatement& statement = started_ ? after_ : first_;
  statement.Reset();
  if (!started_) {
    statement.BindInt64(1, from_);
    statement.BindInt64(2, to_);
    statement.BindInt64(3, kHistoryPageRows);
  } else {
    const Reading& last = page_.back();
    statement.BindInt64(1, last.time);
    statement.BindText(2, last.serial);
    statement.BindInt64(3, last.id);
    statement.BindText(4, last.radiation);
    statement.BindInt64(5, last.period);
    statement.BindInt64(6, to_);
    statement.BindInt64(7, kHistoryPageRows);
  }
  started_ = true;
  page_.clear();
  next_ = 0;
  // A statement on its own is a read transaction that ends with its reset:
  // between pages, no snapshot is held.
  Reading reading;
  while (statement.Step()) {
    reading.serial = statement.ColumnText(0);
    reading.id = statement.ColumnInt64(1);
    reading.time = statement.ColumnInt64(2);
    reading.radiation = statement.ColumnText(3);
    reading.radiation_value = statement.ColumnDouble(4);
    reading.period = statement.ColumnInt64(5);
    page_.push_back(reading);
  }
  statement.Reset();
  finished_ = page_.size() < static_cast<std::size_t>(kHistoryPageRows);
}

}  // namespace keeper
