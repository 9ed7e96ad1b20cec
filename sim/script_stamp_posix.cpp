// One stat() gives both, to the nanosecond: the check runs at every hid_open.
#include <sys/stat.h>

#include "sim/script_stamp.h"

namespace sim {

bool ReadScriptStamp(const char* path, ScriptStamp* stamp) {
  struct stat status;
  if (::stat(path, &status) != 0) return false;
  stamp->modified =
      static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
  stamp->size = static_cast<std::uint64_t>(status.st_size);
  return true;
}

}  // namespace sim
