#include "keeper/store/readings_table.h"

#include <string>

#include "keeper/store/series_query.h"

namespace keeper {
namespace {

// Each value of the kind its column names, after SQLite's own conversions
// ('1700000000' and 1700000000.0 are the integer 1700000000): times are whole
// seconds, so that the history's pages resume exactly where they ended, and
// within the range that the series can ask for; values are finite, so that
// every route can write them.
const std::string kAccepted =
    "typeof(serial) = 'text' AND typeof(id) = 'integer' AND typeof(time) = 'integer' "
    "AND time > -" +
    std::to_string(kSeriesTimeLimit) + " AND time < " + std::to_string(kSeriesTimeLimit) +
    " AND typeof(radiation) = 'text' AND typeof(radiation_value) = 'real' "
    "AND abs(radiation_value) <= 1.7976931348623157e308 "
    "AND typeof(period) = 'integer' AND typeof(stored_at) = 'integer'";

std::string TableSql(const std::string& name) {
  return R"sql(
-- Kept in time order: the history is one sequential read.
CREATE TABLE )sql" +
         name + R"sql( (
  serial TEXT NOT NULL,
  id INTEGER NOT NULL,
  time INTEGER NOT NULL,
  radiation TEXT NOT NULL,
  radiation_value REAL NOT NULL,
  period INTEGER NOT NULL,
  stored_at INTEGER NOT NULL,
  PRIMARY KEY (time, serial, id, radiation, period),
  CHECK ()sql" +
         kAccepted + R"sql()
) WITHOUT ROWID;
)sql";
}

constexpr char kIndex[] = "CREATE INDEX readings_by_serial ON readings (serial, time);";

}  // namespace

void CreateReadingsTable(SqliteConnection& db) {
  db.Execute((TableSql("readings") + kIndex).c_str());
}

std::int64_t RebuildReadingsTable(SqliteConnection& db) {
  const std::string& accepted = kAccepted;
  db.Execute(TableSql("readings_checked").c_str());
  db.Execute(("INSERT INTO readings_checked SELECT * FROM readings WHERE " + accepted).c_str());
  const std::int64_t refused = db.QueryInt64("SELECT count(*) FROM readings") - db.Changes();
  if (refused > 0) {
    db.Execute("CREATE TABLE IF NOT EXISTS readings_set_aside AS SELECT * FROM readings WHERE 0");
    db.Execute(
        ("INSERT INTO readings_set_aside SELECT * FROM readings WHERE NOT (" + accepted + ")")
            .c_str());
  }
  db.Execute("DROP TABLE readings");
  db.Execute("ALTER TABLE readings_checked RENAME TO readings");
  db.Execute(kIndex);
  return refused;
}

}  // namespace keeper
