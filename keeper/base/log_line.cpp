/*
 * LogSafe walks the text one UTF-8 sequence at a time. It copies well-formed printable sequences
 * as they are and escapes C0 controls, DEL, C1 controls and ill-formed bytes. LogLine writes the
 * result in one fputs and then flushes.
 */
#include "keeper/base/log_line.h"

#include <algorithm>
#include <cstdio>

#include "keeper/base/utf8_text.h"

namespace keeper {
namespace {

constexpr unsigned char kDelete = 0x7f;
constexpr unsigned char kFirstPrintable = 0x20;
// C1 controls (U+0080 to U+009F) are two bytes in UTF-8, the first this one.
constexpr unsigned char kC1Lead = 0xc2;
constexpr unsigned char kLastC1Second = 0x9f;

void AppendEscaped(std::string* out, unsigned char byte) {
  switch (byte) {
    case '\n':
      *out += "\\n";
      return;
    case '\r':
      *out += "\\r";
      return;
    case '\t':
      *out += "\\t";
      return;
    default: {
      // For example, ESC (0x1b) becomes "\x1b".
      constexpr char kHex[] = "0123456789abcdef";
      *out += "\\x";
      *out += kHex[byte >> 4];
      *out += kHex[byte & 0xf];
    }
  }
}

}  // namespace

std::string LogSafe(std::string_view text) {
  std::string safe;
  safe.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    // A length of 0 means no well-formed sequence starts at this byte.
    const std::size_t length = Utf8SequenceLength(text.substr(at));
    const bool control = length == 1
                             ? byte < kFirstPrintable || byte == kDelete
                             : length == 2 && byte == kC1Lead &&
                                   static_cast<unsigned char>(text[at + 1]) <= kLastC1Second;
    if (length == 0 || control) {
      // An ill-formed byte is escaped alone, and the loop goes on at the next byte, so a valid
      // character right after it survives.
      for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i) {
        AppendEscaped(&safe, static_cast<unsigned char>(text[at + i]));
      }
      at += std::max<std::size_t>(length, 1);
    } else {
      safe.append(text.substr(at, length));
      at += length;
    }
  }
  return safe;
}

void LogLine(std::string_view text) {
  // The whole line is built first, so it goes out in a single write.
  const std::string line = LogSafe(text) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace keeper
