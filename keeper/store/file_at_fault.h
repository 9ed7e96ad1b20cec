// Which file keeps the database from being written.
#pragma once

#include <string>

namespace keeper {

// The database's folder, the database, its "-wal" and its "-shm" file: each
// that exists and cannot be written, as "<path> (<reason>)", joined by "; ".
// SQLite makes "-wal" and "-shm" with the database's permissions, so they can
// stay read-only after the database is writable again. Empty: all writable.
std::string FileAtFault(const std::string& db_path);

}  // namespace keeper
