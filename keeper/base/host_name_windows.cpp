/*
 * Asks Windows for the computer name; on success `size` holds its length without the NUL.
 */
#include <windows.h>

#include "keeper/base/host_name.h"

namespace keeper {

std::string HostName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "";
  return std::string(name, size);
}

}  // namespace keeper
