#include "keeper/serve/shared_reader.h"

#include "keeper/store/file_at_fault.h"

namespace keeper {

std::shared_ptr<ReadingStore> SharedReader::Get() {
  if (store_) return store_;
  // SQLite shares one mapping of "-shm" among a process's connections: one
  // opened while a file of the database was read-only would keep the poller's
  // reopened connection read-only as well. Until all are writable, each
  // request reads on a connection of its own.
  const bool writable_before = FileAtFault(db_path_).empty();
  auto store = std::make_shared<ReadingStore>(ReadingStore::OpenForReading(db_path_));
  if (writable_before && FileAtFault(db_path_).empty()) store_ = store;
  return store;
}

}  // namespace keeper
