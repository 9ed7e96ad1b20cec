/*
 * Asks for the host name into a zeroed buffer one byte longer than passed, so it always ends in a
 * NUL.
 */
#include <limits.h>
#include <unistd.h>

#include "keeper/base/host_name.h"

namespace keeper {

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

}  // namespace keeper
