// The file time of std::filesystem, in its 100 ns units.
#include <filesystem>

#include "sim/script_stamp.h"

namespace sim {

bool ReadScriptStamp(const char* path, ScriptStamp* stamp) {
  std::error_code error;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return false;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return false;
  stamp->modified = static_cast<std::int64_t>(modified.time_since_epoch().count());
  stamp->size = static_cast<std::uint64_t>(size);
  return true;
}

}  // namespace sim
