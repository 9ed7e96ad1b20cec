/*
 * Brings a database up to kSchemaVersion inside one write transaction: it counts the readings for
 * the progress line, rebuilds the readings table, makes the rollup tables and triggers again and
 * fills them from the readings, then stamps user_version and commits. A throw at any step leaves
 * the transaction to roll back as it goes out of scope, so the file keeps its earlier layout and
 * user_version.
 */
#include "keeper/store/schema_upgrade.h"

#include <chrono>
#include <cstdio>

#include "keeper/store/readings_table.h"
#include "keeper/store/rollups.h"

namespace keeper {

void UpgradeSchema(SqliteConnection& db, const std::string& path, std::int64_t version) {
  const auto began = std::chrono::steady_clock::now();
  SqliteTransaction transaction(db, SqliteTransaction::Kind::kWrite);
  // Counted inside the transaction, so the number printed matches the rows that are rebuilt and
  // summarised.
  const std::int64_t readings = db.QueryInt64("SELECT count(*) FROM readings");
  std::fprintf(stderr,
               "upgrading %s from database layout %lld to %lld (%lld readings to summarise)...\n",
               path.c_str(), static_cast<long long>(version),
               static_cast<long long>(kSchemaVersion), static_cast<long long>(readings));
  // Flushed so that the line shows before the long work begins.
  std::fflush(stderr);
  // Returns how many rows were moved to readings_set_aside; the message is printed only when there
  // are any.
  const std::int64_t set_aside = RebuildReadingsTable(db);
  if (set_aside > 0) {
    std::fprintf(stderr,
                 "set aside %lld rows that are not readings as this keeper takes them (a time "
                 "that is not a whole number of seconds, a text for a number...): they are in "
                 "the table readings_set_aside\n",
                 static_cast<long long>(set_aside));
  }
  // Every earlier layout's counts may be off: they are made again.
  CreateRollups(db);
  FillRollups(db);
  db.Execute(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
  transaction.Commit();
  // A steady clock, so a change of the wall clock while upgrading cannot skew the time reported.
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
  std::fprintf(stderr, "upgraded %s in %.1f s\n", path.c_str(), took.count());
  std::fflush(stderr);
}

}  // namespace keeper
