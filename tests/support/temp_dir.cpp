/*
 * Creates a unique folder under /tmp when constructed and removes it, contents and all, when
 * destroyed, ignoring errors.
 */
#include "tests/support/temp_dir.h"

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>

namespace support {

TempDir::TempDir() {
  char name[] = "/tmp/dosebridge-test-XXXXXX";
  if (!mkdtemp(name)) throw std::runtime_error("mkdtemp failed");
  path_ = name;
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace support
