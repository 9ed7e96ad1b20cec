/*
 * Decides from a parsed head whether the client sends nothing after it. Any Content-Length that is
 * not zero, or any Transfer-Encoding, gives false at once. Otherwise the Connection tokens and the
 * HTTP version decide.
 */
#include "http/client_intent.h"

#include <algorithm>
#include <string_view>

namespace http::server {
namespace {

// Only ASCII letters fold, so the comparison ignores locale.
char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return lower(x) == lower(y); });
}

// Whether the comma-separated list `value` holds `token` (case-insensitive).
bool has_token(std::string_view value, std::string_view token) {
  while (!value.empty()) {
    const std::size_t comma = value.find(',');
    std::string_view item = value.substr(0, comma);
    const std::size_t first = item.find_first_not_of(" \t");
    // An item that is all blanks becomes empty. For an empty item, npos + 1 wraps to 0 on the next
    // line, so it stays empty. For example, " close " trims to "close".
    item = first == std::string_view::npos ? std::string_view{} : item.substr(first);
    item = item.substr(0, item.find_last_not_of(" \t") + 1);
    if (equals_ignoring_case(item, token)) return true;
    if (comma == std::string_view::npos) break;
    value.remove_prefix(comma + 1);
  }
  return false;
}

bool is_zero(std::string_view value) {
  // "000" counts as zero, but an empty value does not.
  return !value.empty() && value.find_first_not_of('0') == std::string_view::npos;
}

}  // namespace

bool client_sends_nothing_more(const request& req) {
  bool says_close = false;
  bool says_keep_alive = false;
  for (const header& h : req.headers) {
    if (equals_ignoring_case(h.name, "Connection")) {
      says_close = says_close || has_token(h.value, "close");
      says_keep_alive = says_keep_alive || has_token(h.value, "keep-alive");
    } else if (equals_ignoring_case(h.name, "Content-Length")) {
      // This returns before any later "Connection: close" is seen.
      if (!is_zero(h.value)) return false;
    } else if (equals_ignoring_case(h.name, "Transfer-Encoding")) {
      return false;
    }
  }
  // Only versions 0.x and 1.0 count as older than 1.1.
  const bool before_1_1 =
      req.version_major < 1 || (req.version_major == 1 && req.version_minor == 0);
  return says_close || (before_1_1 && !says_keep_alive);
}

}  // namespace http::server
