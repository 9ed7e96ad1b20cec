#include <io.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "keeper/store/write_refusal.h"

namespace keeper {
namespace {

constexpr int kExists = 0;
constexpr int kWritable = 2;

}  // namespace

std::string WriteRefusal(const std::string& utf8_path) {
  // The wide call, so that a path with any letters names its own file.
  const std::wstring path = std::filesystem::u8path(utf8_path).wstring();
  if (_waccess(path.c_str(), kExists) != 0 || _waccess(path.c_str(), kWritable) == 0) return "";
  return std::strerror(errno);
}

}  // namespace keeper
