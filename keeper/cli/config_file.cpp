/*
 * Reads a config file into name = value settings, each with its line number. It stops at the first
 * bad line with an error that starts with "path:line: ". ReadConfigFile handles a missing optional
 * file, a folder and an unreadable file, and passes the text to ParseConfigText. Each line must be
 * UTF-8; its comment is cut, it is trimmed, a blank line is skipped and the rest is split at its
 * first '='.
 */
#include "keeper/cli/config_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include "keeper/base/utf8_text.h"

namespace keeper {
namespace {

namespace fs = std::filesystem;

constexpr char kByteOrderMark[] = "\xef\xbb\xbf";  // Notepad writes one
constexpr char kBlanks[] = " \t\r";                // \r: lines ended the Windows way
constexpr char kComment = '#';

// Well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
// or code points past U+10FFFF.
bool IsUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceLength(std::string_view(text).substr(at));
    if (length == 0) return false;
    at += length;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return "";
  // "  a = b \r" becomes "a = b".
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
  // Only a mark at the very start is dropped; it does not change the line numbers.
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
    // The first '=' splits the setting, so "key = a=b" gives the value "a=b".
    const std::size_t equals = setting.find('=');
    if (equals == std::string::npos) {
      read.error = at + "expected name = value, got \"" + setting + "\"";
      return read;
    }
    ConfigSetting parsed{Trimmed(setting.substr(0, equals)), Trimmed(setting.substr(equals + 1)),
                         number};
    // "= x" fails here, but an empty value is allowed.
    if (parsed.name.empty()) {
      read.error = at + "a value without a name";
      return read;
    }
    read.file.settings.push_back(std::move(parsed));
  }
  return read;
}

ReadConfig ReadConfigFile(const std::string& path, bool required) {
  // The path is taken as UTF-8, so non-ASCII names open on Windows too.
  const fs::path file = fs::u8path(path);
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  // A missing optional file gives no settings and no error; a missing required file falls through
  // and fails to open.
  if (!required && status.type() == fs::file_type::not_found) return ReadConfig{{path, {}}, ""};
  if (fs::is_directory(status)) return ReadConfig{{path, {}}, path + ": a folder, not a file"};
  std::ifstream in(file, std::ios::binary);
  // errno is saved right after the open, before other calls can change it.
  const int open_error = errno;
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in || in.bad()) {
    return ReadConfig{{path, {}}, path + ": cannot read (" + std::strerror(open_error) + ")"};
  }
  return ParseConfigText(path, text.str());
}

}  // namespace keeper
