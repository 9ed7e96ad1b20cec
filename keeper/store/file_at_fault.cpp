/*
 * Asks WriteRefusal about the folder, the database, "-wal" and "-shm" in that order. It joins each
 * refusal with its path, so an empty result means nothing refused.
 */
#include "keeper/store/file_at_fault.h"

#include <filesystem>

#include "keeper/store/write_refusal.h"

namespace keeper {

std::string FileAtFault(const std::string& db_path) {
  const std::string folder = std::filesystem::u8path(db_path).parent_path().u8string();
  std::string at_fault;
  for (const std::string& path :
       {folder.empty() ? std::string(".") : folder, db_path, db_path + "-wal", db_path + "-shm"}) {
    const std::string refusal = WriteRefusal(path);
    if (refusal.empty()) continue;
    if (!at_fault.empty()) at_fault += "; ";
    at_fault += path + " (" + refusal + ")";
  }
  return at_fault;
}

}  // namespace keeper
