#include "keeper/store/file_at_fault.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace keeper {

std::string FileAtFault(const std::string& db_path) {
  const std::filesystem::path folder = std::filesystem::path(db_path).parent_path();
  std::string at_fault;
  for (const std::string& path : {folder.empty() ? std::string(".") : folder.string(), db_path,
                                  db_path + "-wal", db_path + "-shm"}) {
    // access() asks the kernel, so a read-only mount or an immutable file
    // counts too, whoever we run as.
    if (access(path.c_str(), F_OK) != 0 || access(path.c_str(), W_OK) == 0) continue;
    if (!at_fault.empty()) at_fault += "; ";
    at_fault += path + " (" + std::strerror(errno) + ")";
  }
  return at_fault;
}

}  // namespace keeper
