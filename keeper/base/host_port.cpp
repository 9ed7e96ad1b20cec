/*
 * Splits "host:port" at the last colon and strips the brackets from an IPv6 host. It accepts only
 * a decimal port from 0 to 65535. UrlHost adds the brackets back for any host that contains a
 * colon.
 */
#include "keeper/base/host_port.h"

#include <charconv>

namespace keeper {
namespace {

constexpr unsigned kLargestPort = 65535;

}  // namespace

std::optional<HostPort> ParseHostPort(const std::string& text) {
  const std::size_t colon = text.rfind(':');
  // A colon at 0 leaves no host, as in ":5001".
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  HostPort result{text.substr(0, colon), text.substr(colon + 1)};
  if (result.host.front() == '[') {
    // "[]" is too short: the brackets must enclose at least one character.
    if (result.host.size() < 3 || result.host.back() != ']') return std::nullopt;
    result.host = result.host.substr(1, result.host.size() - 2);
  } else if (result.host.find(':') != std::string::npos) {
    return std::nullopt;  // an IPv6 address needs brackets
  }
  // Brackets only enclose the host: one left inside names no host at all.
  if (result.host.find_first_of("[]") != std::string::npos) return std::nullopt;
  unsigned port = 0;
  const char* begin = result.port.data();
  const char* end = begin + result.port.size();
  const auto [stop, error] = std::from_chars(begin, end, port);
  // An empty port, a sign or a non-digit fails, and so does 65536; "0" passes.
  if (result.port.empty() || error != std::errc() || stop != end || port > kLargestPort) {
    return std::nullopt;
  }
  return result;
}

std::string UrlHost(const std::string& host) {
  return host.find(':') == std::string::npos ? host : "[" + host + "]";
}

}  // namespace keeper
