/*
 * Decides whether a Host header value names a loopback name, compared without regard to ASCII
 * case, together with the keeper's own port, where no port means 80.
 */
#include "keeper/serve/host_check.h"

#include <string>

namespace keeper {
namespace {

constexpr unsigned short kDefaultHttpPort = 80;
constexpr std::string_view kLoopbackNames[] = {"localhost", "127.0.0.1", "[::1]"};

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

bool NamesLoopbackHost(std::string_view host, unsigned short port) {
  // The port follows the last colon, unless that colon is inside "[::1]".
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  // Example: "[::1]:5001" has its last colon after the ']', so the port is "5001"; in "[::1]" the
  // last colon is inside the brackets, so there is no port.
  const bool has_port =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  const std::string_view name = has_port ? host.substr(0, colon) : host;
  bool loopback = false;
  for (std::string_view candidate : kLoopbackNames) loopback |= EqualsIgnoringCase(name, candidate);
  if (!loopback) return false;
  if (!has_port) return port == kDefaultHttpPort;
  // Compared as text, so "localhost:05001" does not match port 5001.
  return host.substr(colon + 1) == std::to_string(port);
}

}  // namespace keeper
