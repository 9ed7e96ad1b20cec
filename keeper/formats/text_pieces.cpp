/*
 * Writes integers and JSON strings straight into the caller's string. A string goes out unchanged
 * between quotes unless one of its bytes needs escaping, and only then passes through
 * nlohmann::json.
 */
#include "keeper/formats/text_pieces.h"

#include <charconv>
#include <nlohmann/json.hpp>

namespace keeper {
namespace {

bool NeedsEscape(const std::string& text) {
  for (unsigned char c : text) {
    // Any byte from 0x80 up sends the text to the library, which replaces bytes that are not
    // UTF-8.
    if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) return true;
  }
  return false;
}

}  // namespace

void AppendInteger(std::string* out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

void AppendJsonString(std::string* out, const std::string& text) {
  // Most texts (serials, numbers) need nothing: copy them straight.
  if (!NeedsEscape(text)) {
    *out += '"';
    *out += text;
    *out += '"';
    return;
  }
  *out += nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace keeper
