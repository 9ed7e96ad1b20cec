#include "keeper/store/rollups.h"

#include <iterator>
#include <string>

namespace keeper {
namespace {

constexpr char kTables[] = R"sql(
CREATE TABLE IF NOT EXISTS hourly (
  serial TEXT NOT NULL,
  start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  PRIMARY KEY (serial, start)
) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS daily (
  serial TEXT NOT NULL,
  start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  PRIMARY KEY (serial, start)
) WITHOUT ROWID;
)sql";

// The hour and the day of row @R (NEW or OLD) are summed again from what is
// kept, and its serial's count moves by the change of the day's count. Nothing
// depends on seeing the rows a change removed: a REPLACE removes a row of the
// same serial and time without firing delete triggers (unless the program
// that writes turned recursive_triggers on), and is still counted right.
constexpr char kRecount[] = R"sql(
  UPDATE kept_counts SET kept = kept -
      coalesce((SELECT count FROM daily WHERE serial = @R.serial AND start = @D), 0)
    WHERE serial = @R.serial;
  DELETE FROM hourly WHERE serial = @R.serial AND start = @H;
  INSERT INTO hourly SELECT serial, @H, count(*), sum(radiation_value), min(radiation_value),
      max(radiation_value)
    FROM readings WHERE serial = @R.serial AND time >= @H AND time < @H + 3600
    GROUP BY serial;
  DELETE FROM daily WHERE serial = @R.serial AND start = @D;
  INSERT INTO daily SELECT serial, @D, sum(count), sum(sum), min(min), max(max)
    FROM hourly WHERE serial = @R.serial AND start >= @D AND start < @D + 86400
    GROUP BY serial;
  INSERT INTO kept_counts VALUES (@R.serial,
      coalesce((SELECT count FROM daily WHERE serial = @R.serial AND start = @D), 0))
    ON CONFLICT (serial) DO UPDATE SET kept = kept + excluded.kept;
)sql";

// A new row adds to its hour, day and serial; the common case, and cheap.
constexpr char kAdd[] = R"sql(
  INSERT INTO hourly VALUES (NEW.serial, @H, 1, NEW.radiation_value, NEW.radiation_value,
                             NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);
  INSERT INTO daily VALUES (NEW.serial, @D, 1, NEW.radiation_value, NEW.radiation_value,
                            NEW.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);
  INSERT INTO kept_counts VALUES (NEW.serial, 1)
    ON CONFLICT (serial) DO UPDATE SET kept = kept + 1;
)sql";

// After an insert, the hour already counts as many rows as it holds: the
// insert replaced one (of the same serial and time) without a delete trigger.
constexpr char kReplaced[] =
    "coalesce((SELECT count FROM hourly WHERE serial = NEW.serial AND start = @H), 0) = "
    "(SELECT count(*) FROM readings WHERE serial = NEW.serial AND time >= @H "
    "AND time < @H + 3600)";

// SQLite fires the trigger made last first: the recount, when a REPLACE
// needs it, comes before the plain addition, which then sees nothing to do.
constexpr char kTriggers[] = R"sql(
CREATE TRIGGER rollups_added AFTER INSERT ON readings WHEN NOT @REPLACED BEGIN @ADD END;
CREATE TRIGGER rollups_replaced AFTER INSERT ON readings WHEN @REPLACED BEGIN @RECOUNT_NEW END;
CREATE TRIGGER rollups_removed AFTER DELETE ON readings BEGIN @RECOUNT_OLD END;
CREATE TRIGGER rollups_changed AFTER UPDATE ON readings BEGIN @RECOUNT_OLD @RECOUNT_NEW END;
)sql";

constexpr const char* kOwnTriggers[] = {"rollups_added", "rollups_replaced", "rollups_removed",
                                        "rollups_changed"};

// The triggers of the layouts before: counts that missed REPLACE's removals.
constexpr const char* kOldTriggers[] = {"count_kept",   "count_removed",  "count_moved",
                                        "hourly_added", "hourly_removed", "hourly_changed",
                                        "daily_added",  "daily_removed",  "daily_changed"};

constexpr char kFill[] = R"sql(
DELETE FROM hourly;
DELETE FROM daily;
DELETE FROM kept_counts;
INSERT INTO hourly SELECT serial, @HOUR AS bucket, count(*), sum(radiation_value),
    min(radiation_value), max(radiation_value)
  FROM readings GROUP BY serial, bucket;
INSERT INTO daily SELECT serial, @DAY AS bucket, sum(count), sum(sum), min(min), max(max)
  FROM hourly GROUP BY serial, bucket;
INSERT INTO kept_counts SELECT serial, sum(count) FROM daily GROUP BY serial;
)sql";

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  for (std::size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string BucketSql(const std::string& time, std::int64_t width) {
  const std::string w = std::to_string(width);
  return "(" + time + " - ((" + time + " % " + w + ") + " + w + ") % " + w + ")";
}

std::string ForRow(const char* statements, const std::string& row) {
  std::string sql = statements;
  ReplaceAll(&sql, "@H", BucketSql(row + ".time", kHourly.width));
  ReplaceAll(&sql, "@D", BucketSql(row + ".time", kDaily.width));
  ReplaceAll(&sql, "@R", row);
  return sql;
}

}  // namespace

std::int64_t BucketStart(std::int64_t time, std::int64_t width) {
  return time - ((time % width) + width) % width;
}

void CreateRollups(SqliteConnection& db) {
  for (const char* name : kOldTriggers) {
    db.Execute((std::string("DROP TRIGGER IF EXISTS ") + name).c_str());
  }
  std::string sql = std::string(kTables) + kTriggers;
  ReplaceAll(&sql, "@REPLACED", ForRow(kReplaced, "NEW"));
  ReplaceAll(&sql, "@ADD", ForRow(kAdd, "NEW"));
  ReplaceAll(&sql, "@RECOUNT_NEW", ForRow(kRecount, "NEW"));
  ReplaceAll(&sql, "@RECOUNT_OLD", ForRow(kRecount, "OLD"));
  db.Execute(sql.c_str());
}

void FillRollups(SqliteConnection& db) {
  std::string sql = kFill;
  ReplaceAll(&sql, "@HOUR", BucketSql("time", kHourly.width));
  ReplaceAll(&sql, "@DAY", BucketSql("start", kDaily.width));
  db.Execute(sql.c_str());
}

bool RepairRollups(SqliteConnection& db) {
  {
    SqliteTransaction look(db, SqliteTransaction::Kind::kRead);
    const std::int64_t triggers = db.QueryInt64(
        "SELECT count(*) FROM sqlite_schema WHERE type = 'trigger' AND tbl_name = 'readings' "
        "AND name IN ('rollups_added', 'rollups_replaced', 'rollups_removed', "
        "'rollups_changed')");
    // The count of a table is SQLite's quickest read of it.
    const std::int64_t readings = db.QueryInt64("SELECT count(*) FROM readings");
    const bool agree =
        triggers == static_cast<std::int64_t>(std::size(kOwnTriggers)) &&
        db.QueryInt64("SELECT coalesce(sum(kept), 0) FROM kept_counts") == readings &&
        db.QueryInt64("SELECT coalesce(sum(count), 0) FROM hourly") == readings &&
        db.QueryInt64("SELECT coalesce(sum(count), 0) FROM daily") == readings &&
        // Each day the sum of its hours.
        db.QueryInt64(
            "SELECT count(*) FROM daily AS d WHERE count != (SELECT sum(count) "
            "FROM hourly AS h WHERE h.serial = d.serial AND h.start >= d.start "
            "AND h.start < d.start + 86400)") == 0;
    look.Commit();
    if (agree) return false;
  }
  SqliteTransaction write(db, SqliteTransaction::Kind::kWrite);
  for (const char* name : kOwnTriggers) {
    db.Execute((std::string("DROP TRIGGER IF EXISTS ") + name).c_str());
  }
  CreateRollups(db);
  FillRollups(db);
  write.Commit();
  return true;
}

}  // namespace keeper
