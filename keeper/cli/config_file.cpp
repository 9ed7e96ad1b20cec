#include "keeper/cli/config_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace keeper {
namespace {

namespace fs = std::filesystem;

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";  // Notepad writes one
constexpr char kBlanks[] = " \t\r";                // \r: lines ended the Windows way
constexpr char kComment = '#';

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool IsUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(text[at]); };
    const unsigned char lead = byte(i);
    int more = 0;
    unsigned low = 0x80, high = 0xbf;  // the range of the first continuation byte
    if (lead < 0x80) {
      more = 0;
    } else if (lead >= 0xc2 && lead <= 0xdf) {
      more = 1;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      more = 2;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      more = 3;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      return false;
    }
    if (more > 0 && i + more >= text.size()) return false;  // cut short
    for (int k = 1; k <= more; ++k) {
      const unsigned next = byte(i + k);
      if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) return false;
    }
    i += more + 1;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

// The line without its comment.
std::string WithoutComment(const std::string& line) {
  for (std::size_t at = line.find(kComment); at != std::string::npos;
       at = line.find(kComment, at + 1)) {
    if (at == 0 || std::strchr(kBlanks, line[at - 1])) return line.substr(0, at);
  }
  return line;
}

}  // namespace

ReadConfig ParseConfigText(const std::string& path, const std::string& text) {
  ReadConfig read;
  read.file.path = path;
  std::istringstream lines(text.compare(0, 3, kByteOrderMark) == 0 ? text.substr(3) : text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const std::string at = path + ":" + std::to_string(number) + ": ";
    if (!IsUtf8(line)) {
      read.error = at + "not UTF-8 text";
      return read;
    }
    const std::string setting = Trimmed(WithoutComment(line));
    if (setting.empty()) continue;
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      read.error = at + "expected name = value, got \"" + setting + "\"";
      return read;
    }
    ConfigSetting parsed{Trimmed(setting.substr(0, equals)), Trimmed(setting.substr(equals + 1)),
                         number};
    if (parsed.name.empty()) {
      read.error = at + "a value without a name";
      return read;
    }
    read.file.settings.push_back(std::move(parsed));
  }
  return read;
}

ReadConfig ReadConfigFile(const std::string& path, bool required) {
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!required && status.type() == fs::file_type::not_found) return ReadConfig{{path, {}}, ""};
  if (fs::is_directory(status)) return ReadConfig{{path, {}}, path + ": a folder, not a file"};
  std::ifstream in(file, std::ios::binary);
  const int open_error = errno;
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    return ReadConfig{{path, {}}, path + ": cannot read (" + std::strerror(open_error) + ")"};
  }
  return ParseConfigText(path, text.str());
}

}  // namespace keeper
