#include "keeper/store/rollups.h"

#include <string>

namespace keeper {
namespace {

constexpr RollupLevel kLevels[] = {kHourly, kDaily};

constexpr char kTable[] = R"sql(
CREATE TABLE @T (
  serial TEXT NOT NULL,
  start INTEGER NOT NULL,
  count INTEGER NOT NULL,
  sum REAL NOT NULL,
  min REAL NOT NULL,
  max REAL NOT NULL,
  PRIMARY KEY (serial, start)
) WITHOUT ROWID;
)sql";

// @R is NEW or OLD; @B the start of its bucket, floored also before 1970.
constexpr char kAdd[] = R"sql(
  INSERT INTO @T VALUES (@R.serial, @B, 1, @R.radiation_value, @R.radiation_value,
                         @R.radiation_value)
    ON CONFLICT (serial, start) DO UPDATE SET count = count + 1,
      sum = sum + excluded.sum, min = min(min, excluded.min), max = max(max, excluded.max);
)sql";

// A removed extreme is looked up again among the bucket's readings.
constexpr char kRemove[] = R"sql(
  UPDATE @T SET count = count - 1, sum = sum - @R.radiation_value
    WHERE serial = @R.serial AND start = @B;
  DELETE FROM @T WHERE serial = @R.serial AND start = @B AND count <= 0;
  UPDATE @T SET
      min = (SELECT min(radiation_value) FROM readings
             WHERE serial = @R.serial AND time >= @B AND time < @B + @W),
      max = (SELECT max(radiation_value) FROM readings
             WHERE serial = @R.serial AND time >= @B AND time < @B + @W)
    WHERE serial = @R.serial AND start = @B
      AND (@R.radiation_value <= min OR @R.radiation_value >= max);
)sql";

constexpr char kTriggers[] = R"sql(
CREATE TRIGGER @T_added AFTER INSERT ON readings BEGIN @ADD_NEW END;
CREATE TRIGGER @T_removed AFTER DELETE ON readings BEGIN @REMOVE_OLD END;
CREATE TRIGGER @T_changed AFTER UPDATE OF serial, time, radiation_value ON readings BEGIN
  @REMOVE_OLD @ADD_NEW
END;
)sql";

constexpr char kFill[] = R"sql(
INSERT INTO @T SELECT serial, @B AS bucket, count(*), sum(radiation_value),
    min(radiation_value), max(radiation_value)
  FROM readings GROUP BY serial, bucket;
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

std::string ForRow(const char* statement, const RollupLevel& level, const std::string& row) {
  std::string sql = statement;
  ReplaceAll(&sql, "@B", BucketSql(row + ".time", level.width));
  ReplaceAll(&sql, "@R", row);
  ReplaceAll(&sql, "@W", std::to_string(level.width));
  ReplaceAll(&sql, "@T", level.table);
  return sql;
}

}  // namespace

std::int64_t BucketStart(std::int64_t time, std::int64_t width) {
  return time - ((time % width) + width) % width;
}

void CreateRollups(SqliteConnection& db) {
  for (const RollupLevel& level : kLevels) {
    std::string sql = std::string(kTable) + kTriggers;
    ReplaceAll(&sql, "@ADD_NEW", ForRow(kAdd, level, "NEW"));
    ReplaceAll(&sql, "@REMOVE_OLD", ForRow(kRemove, level, "OLD"));
    ReplaceAll(&sql, "@T", level.table);
    db.Execute(sql.c_str());
  }
}

void FillRollups(SqliteConnection& db) {
  for (const RollupLevel& level : kLevels) {
    std::string sql = kFill;
    ReplaceAll(&sql, "@B", BucketSql("time", level.width));
    ReplaceAll(&sql, "@T", level.table);
    db.Execute(sql.c_str());
  }
}

}  // namespace keeper
