// The readings table: what it accepts from any program, and how an older
// layout's table is brought to it.
#pragma once

#include <cstdint>
#include <string>

#include "keeper/store/sqlite_connection.h"

namespace keeper {

// Makes the readings table and its index.
void CreateReadingsTable(SqliteConnection& db);

// Copies an older layout's readings into a table that refuses what it would
// not take now (a time that is not a whole number of seconds, a text where a
// number belongs...); such rows go to readings_set_aside. Returns how many.
std::int64_t RebuildReadingsTable(SqliteConnection& db);

}  // namespace keeper
