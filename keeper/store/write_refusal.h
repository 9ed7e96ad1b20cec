// Whether an existing file may be written, as the operating system sees it.
#pragma once

#include <string>

namespace keeper {

// Empty when `utf8_path` does not exist or may be written; otherwise the
// system's reason why it may not.
std::string WriteRefusal(const std::string& utf8_path);

}  // namespace keeper
