#include "keeper/serve/shared_reader.h"

namespace keeper {

std::shared_ptr<ReadingStore> SharedReader::Get() {
  if (!store_) store_ = std::make_shared<ReadingStore>(ReadingStore::OpenForReading(db_path_));
  return store_;
}

}  // namespace keeper
