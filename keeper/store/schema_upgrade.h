// Brings a database of an older layout up to this keeper's, once, at start.
#pragma once

#include <cstdint>
#include <string>

#include "keeper/store/sqlite_connection.h"

namespace keeper {

// The layout this keeper writes: 1 was the readings alone, 2 added the
// rollups, 3 counts rows that other programs replace and takes only whole
// seconds as times.
inline constexpr std::int64_t kSchemaVersion = 3;
inline constexpr std::int64_t kFirstSchemaVersion = 1;

// Upgrades `db` (at layout `version`) in one transaction, saying so on stderr,
// since a long history takes a moment. Throws SqliteError.
void UpgradeSchema(SqliteConnection& db, const std::string& path, std::int64_t version);

}  // namespace keeper
