// The server's one read-only connection to the database, shared by every
// request: opened when first needed, and opened again after it failed. While
// a file of the database is not writable, each request gets its own.
#pragma once

#include <memory>
#include <string>

#include "keeper/store/reading_store.h"

namespace keeper {

class SharedReader {
 public:
  explicit SharedReader(std::string db_path) : db_path_(std::move(db_path)) {}
  // The connection; throws StoreOpenError when there is no database to read
  // (yet). A request that streams keeps its copy until it ends.
  std::shared_ptr<ReadingStore> Get();
  // Drops the connection after an error, so that the next request opens anew.
  void Drop() { store_.reset(); }

 private:
  std::string db_path_;
  std::shared_ptr<ReadingStore> store_;
};

}  // namespace keeper
