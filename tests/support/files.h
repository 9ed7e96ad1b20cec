// Whole files read and written in one call.
#pragma once

#include <string>

namespace support {

// The file's bytes, or "" when it cannot be read.
std::string ReadFile(const std::string& path);
// Writes and renames, so a reader never sees a half-written file.
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace support
