/*
 * Turns the --mqtt words into an MqttTarget. MakeMqttTarget first checks that no other MQTT option
 * comes without --mqtt. It then parses the URL into scheme, user, host and port, and adds the CA
 * file, node id, discovery prefix, default port and password, in that order. The first complaint
 * is returned as text, and the caller's optional is written only after every check has passed.
 */
#include "keeper/mqtt/mqtt_target.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>

#include "keeper/base/host_name.h"
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {
namespace {

constexpr char kPlainScheme[] = "mqtt://";
constexpr char kTlsScheme[] = "mqtts://";
constexpr int kMaxPort = 65535;

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool ParsePort(const std::string& text, int* port) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *port);
  // The end and range checks reject what from_chars alone would accept: "1883" passes, while
  // "80x", "0" and "65536" do not.
  return !text.empty() && error == std::errc() && stop == end && *port >= 1 && *port <= kMaxPort;
}

// "mqtt://[user@]host[:port]" or "mqtts://..."; the port stays 0 when not given.
std::string ParseUrl(const std::string& url, MqttTarget* target) {
  const std::string bad = "bad --mqtt (mqtt://[user@]host[:port]): " + url;
  std::string rest;
  if (StartsWith(url, kPlainScheme)) {
    // sizeof counts the terminating zero, hence the minus one.
    rest = url.substr(sizeof kPlainScheme - 1);
  } else if (StartsWith(url, kTlsScheme)) {
    rest = url.substr(sizeof kTlsScheme - 1);
    target->tls = true;
  } else {
    return bad;
  }
  // Paths, queries, fragments and blanks are refused instead of being silently dropped.
  if (rest.find_first_of("/?# \t") != std::string::npos) return bad;
  // rfind splits at the last '@', so a user name may itself contain '@'.
  const std::size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    target->user = rest.substr(0, at);
    rest = rest.substr(at + 1);
    if (target->user.find(':') != std::string::npos) {
      return "the MQTT password goes in a file (--mqtt-password-file), not in --mqtt";
    }
    if (target->user.empty()) return bad;
  }
  std::string after_host;
  // A bracketed host keeps its colons: "[::1]:1884" gives host "::1", with ":1884" after it.
  if (StartsWith(rest, "[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return bad;
    target->host = rest.substr(1, close - 1);
    after_host = rest.substr(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    target->host = rest.substr(0, colon);
    // Without brackets the first colon starts the port, so "fe80::1" leaves "::1" as the port
    // text, which ParsePort refuses.
    if (colon != std::string::npos) after_host = rest.substr(colon);
  }
  if (target->host.empty()) return bad;
  // Zero means "not given", so MakeMqttTarget can pick the default once it knows whether TLS is
  // on.
  target->port = 0;
  if (!after_host.empty()) {
    if (after_host[0] != ':' || !ParsePort(after_host.substr(1), &target->port)) return bad;
  }
  return "";
}

bool FitsIdByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Topic levels joined by '/', none empty and none a wildcard.
bool FitsTopicPrefix(const std::string& text) {
  if (text.empty() || text.front() == '/' || text.back() == '/') return false;
  if (text.find("//") != std::string::npos) return false;
  // The NUL check is needed because a std::string can hold zero bytes that the C topic string
  // would cut short.
  return text.find_first_of("+#") == std::string::npos &&
         std::none_of(text.begin(), text.end(), [](char c) { return c == '\0'; });
}

// The first line of the file, without its line end.
std::string ReadPassword(const std::string& path, std::string* password) {
  const std::string unreadable = "cannot read a password from --mqtt-password-file " + path;
  std::error_code error;
  // A directory or a missing path is refused before opening; the error_code overload does not
  // throw.
  if (!std::filesystem::is_regular_file(path, error)) return unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in || !std::getline(in, *password)) return unreadable;
  // Drops the CR of a CRLF line end, so a file with Windows line ends gives the same password.
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return "";
}

}  // namespace

bool FitsTopicLevel(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), FitsIdByte);
}

std::string NodeIdFromHostName(const std::string& host_name) {
  // Only an empty name falls back; any other name keeps its length, so "my.host" gives "my_host".
  if (host_name.empty()) return kFallbackNodeId;
  std::string id = host_name;
  std::replace_if(
      id.begin(), id.end(), [](char c) { return !FitsIdByte(c); }, '_');
  return id;
}

std::string MakeMqttTarget(const MqttWords& words, std::optional<MqttTarget>* target) {
  // Cleared first, so every error return leaves no target.
  target->reset();
  // Without --mqtt, any other MQTT option is an error; with none of them, the result is no target
  // and no error.
  if (words.url.empty()) {
    if (!words.password_file.empty()) return "--mqtt-password-file needs --mqtt";
    if (!words.ca_file.empty()) return "--mqtt-tls needs --mqtt";
    if (!words.node_id.empty()) return "--mqtt-node-id needs --mqtt";
    if (!words.discovery_prefix.empty()) return "--mqtt-discovery-prefix needs --mqtt";
    return "";
  }
  MqttTarget made;
  std::string error = ParseUrl(words.url, &made);
  if (!error.empty()) return error;
  if (!words.ca_file.empty()) {
    std::error_code missing;
    // is_regular_file refuses a directory, and opening the stream checks that the file can be
    // read.
    if (!std::filesystem::is_regular_file(words.ca_file, missing) ||
        !std::ifstream(words.ca_file)) {
      return "cannot read --mqtt-tls " + words.ca_file;
    }
    made.tls = true;
    made.ca_file = words.ca_file;
  }
  // Checked after both ways of turning TLS on, so a build without TLS reports either one.
  if (made.tls) {
    error = MqttTlsUnavailable();
    if (!error.empty()) return error;
  }
  if (words.node_id.empty()) {
    made.node_id = NodeIdFromHostName(HostName());
  } else if (FitsTopicLevel(words.node_id)) {
    made.node_id = words.node_id;
  } else {
    return "bad --mqtt-node-id (letters, digits, _ and - only): " + words.node_id;
  }
  if (!words.discovery_prefix.empty()) {
    if (!FitsTopicPrefix(words.discovery_prefix)) {
      return "bad --mqtt-discovery-prefix (an MQTT topic without wildcards): " +
             words.discovery_prefix;
    }
    made.discovery_prefix = words.discovery_prefix;
  }
  if (made.port == 0) made.port = made.tls ? kMqttTlsPort : kMqttPort;
  if (!words.password_file.empty()) {
    // Checked before the file is read, so a missing user is reported even when the file is also
    // unreadable.
    if (made.user.empty()) return "--mqtt-password-file needs a user in --mqtt (mqtt://user@host)";
    error = ReadPassword(words.password_file, &made.password);
    if (!error.empty()) return error;
  }
  *target = made;
  return "";
}

}  // namespace keeper
