#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "keeper/store/write_refusal.h"

namespace keeper {

std::string WriteRefusal(const std::string& utf8_path) {
  // access() asks the kernel, so a read-only mount or an immutable file
  // counts too, whoever we run as.
  if (access(utf8_path.c_str(), F_OK) != 0 || access(utf8_path.c_str(), W_OK) == 0) return "";
  return std::strerror(errno);
}

}  // namespace keeper
