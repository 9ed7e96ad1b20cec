/*
 * Wraps SQLite's C handles in owners that finalize statements and close connections when they are
 * destroyed, and turns every result other than the expected one into a SqliteError carrying the
 * connection's message. A statement is bound, stepped until Step returns false, then Reset before
 * its next use. A transaction begins in its constructor and rolls back in its destructor unless
 * Commit succeeded first.
 */
#include "keeper/store/sqlite_connection.h"

namespace keeper {

// With no connection handle there is no connection message, so the text for the bare code is used
// instead.
void CheckSqlite(sqlite3* db, int result, int expected) {
  if (result == expected) return;
  throw SqliteError(result, db ? sqlite3_errmsg(db) : sqlite3_errstr(result));
}

SqliteStatement::SqliteStatement(sqlite3* db, const char* sql) : db_(db) {
  sqlite3_stmt* statement = nullptr;
  // A length of -1 reads the SQL up to its terminating zero; with no tail pointer, only the first
  // statement in the text is compiled.
  CheckSqlite(db, sqlite3_prepare_v2(db, sql, -1, &statement, nullptr));
  statement_.reset(statement);
}

void SqliteStatement::BindText(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be gone before Step runs.
  CheckSqlite(db_, sqlite3_bind_text(statement_.get(), index, text.data(),
                                     static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

void SqliteStatement::BindInt64(int index, std::int64_t value) {
  CheckSqlite(db_, sqlite3_bind_int64(statement_.get(), index, value));
}

void SqliteStatement::BindDouble(int index, double value) {
  CheckSqlite(db_, sqlite3_bind_double(statement_.get(), index, value));
}

bool SqliteStatement::Step() {
  const int result = sqlite3_step(statement_.get());
  if (result == SQLITE_ROW) return true;
  CheckSqlite(db_, result, SQLITE_DONE);
  return false;
}

// Bindings are cleared as well, so each use must bind every parameter again; any parameter left
// unbound reads as NULL.
void SqliteStatement::Reset() {
  sqlite3_reset(statement_.get());
  sqlite3_clear_bindings(statement_.get());
}

std::string SqliteStatement::ColumnText(int column) const {
  // The text is fetched before its byte count, so the size is that of the UTF-8 form just
  // returned; a NULL column gives an empty string.
  const auto* text = sqlite3_column_text(statement_.get(), column);
  const int size = sqlite3_column_bytes(statement_.get(), column);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(size))
              : std::string();
}

std::int64_t SqliteStatement::ColumnInt64(int column) const {
  return sqlite3_column_int64(statement_.get(), column);
}

bool SqliteStatement::ColumnIsNull(int column) const {
  return sqlite3_column_type(statement_.get(), column) == SQLITE_NULL;
}

double SqliteStatement::ColumnDouble(int column) const {
  return sqlite3_column_double(statement_.get(), column);
}

SqliteConnection::SqliteConnection(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  const int result = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
  db_.reset(db);  // a failed open still hands out a handle to release
  CheckSqlite(db, result);
  // Extended codes are turned on here, which is why SqliteError::code masks them down to the
  // primary code.
  sqlite3_extended_result_codes(db, 1);
}

void SqliteConnection::Execute(const char* sql) {
  CheckSqlite(db_.get(), sqlite3_exec(db_.get(), sql, nullptr, nullptr, nullptr));
}

void SqliteConnection::SetBusyTimeout(std::chrono::milliseconds timeout) {
  CheckSqlite(db_.get(), sqlite3_busy_timeout(db_.get(), static_cast<int>(timeout.count())));
}

int SqliteConnection::Changes() const {
  return sqlite3_changes(db_.get());
}

std::int64_t SqliteConnection::QueryInt64(const char* sql) {
  SqliteStatement statement = Prepare(sql);
  // No row gives 0, and so does a NULL value such as the count of an empty table's max.
  return statement.Step() ? statement.ColumnInt64(0) : 0;
}

SqliteTransaction::SqliteTransaction(SqliteConnection& db, Kind kind) : db_(db) {
  // A plain BEGIN takes no lock until the first read, which then fixes the snapshot.
  db_.Execute(kind == Kind::kWrite ? "BEGIN IMMEDIATE" : "BEGIN");
}

SqliteTransaction::~SqliteTransaction() {
  if (!open_) return;
  try {
    db_.Execute("ROLLBACK");
  } catch (const SqliteError&) {
    // SQLite has rolled back by itself already (after SQLITE_FULL, say).
  }
}

// When COMMIT throws, open_ stays true, so the destructor still rolls back.
void SqliteTransaction::Commit() {
  db_.Execute("COMMIT");
  open_ = false;
}

}  // namespace keeper
