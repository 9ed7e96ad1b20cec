// What tells that the script file has changed: its modification time and size.
#pragma once

#include <cstdint>

namespace sim {

struct ScriptStamp {
  std::int64_t modified = 0;  // in the platform's finest unit
  std::uint64_t size = static_cast<std::uint64_t>(-1);

  bool operator==(const ScriptStamp& other) const {
    return modified == other.modified && size == other.size;
  }
};

// False when the file cannot be examined.
bool ReadScriptStamp(const char* path, ScriptStamp* stamp);

}  // namespace sim
