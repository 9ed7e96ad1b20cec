/*
 * Reads and writes whole files as bytes; writing goes to a sibling ".new" file that is then
 * renamed over the target.
 */
#include "tests/support/files.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace support {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void WriteFile(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".new";
  // The temporary stream flushes and closes at the end of this statement, before the rename.
  std::ofstream(temp, std::ios::binary) << bytes;
  std::rename(temp.c_str(), path.c_str());
}

}  // namespace support
