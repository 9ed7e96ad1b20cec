#include "keeper/mqtt/mqtt_target.h"

#include <charconv>
#include <filesystem>
#include <fstream>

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
  return !text.empty() && error == std::errc() && stop == end && *port >= 1 && *port <= kMaxPort;
}

// "mqtt://[user@]host[:port]" or "mqtts://..."; the port stays 0 when not given.
std::string ParseUrl(const std::string& url, MqttTarget* target) {
  const std::string bad = "bad --mqtt (mqtt://[user@]host[:port]): " + url;
  std::string rest;
  if (StartsWith(url, kPlainScheme)) {
    rest = url.substr(sizeof kPlainScheme - 1);
  } else if (StartsWith(url, kTlsScheme)) {
    rest = url.substr(sizeof kTlsScheme - 1);
    target->tls = true;
  } else {
    return bad;
  }
  if (rest.find_first_of("/?# \t") != std::string::npos) return bad;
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
  if (StartsWith(rest, "[")) {
    const std::size_t close = rest.find(']');
    if (close == std::string::npos) return bad;
    target->host = rest.substr(1, close - 1);
    after_host = rest.substr(close + 1);
  } else {
    const std::size_t colon = rest.find(':');
    target->host = rest.substr(0, colon);
    if (colon != std::string::npos) after_host = rest.substr(colon);
  }
  if (target->host.empty()) return bad;
  target->port = 0;
  if (!after_host.empty()) {
    if (after_host[0] != ':' || !ParsePort(after_host.substr(1), &target->port)) return bad;
  }
  return "";
}

// The first line of the file, without its line end.
std::string ReadPassword(const std::string& path, std::string* password) {
  const std::string unreadable = "cannot read a password from --mqtt-password-file " + path;
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return unreadable;
  std::ifstream in(path, std::ios::binary);
  if (!in || !std::getline(in, *password)) return unreadable;
  if (!password->empty() && password->back() == '\r') password->pop_back();
  return "";
}

}  // namespace

std::string MakeMqttTarget(const MqttWords& words, std::optional<MqttTarget>* target) {
  target->reset();
  if (words.url.empty()) {
    if (!words.password_file.empty()) return "--mqtt-password-file needs --mqtt";
    if (!words.ca_file.empty()) return "--mqtt-tls needs --mqtt";
    return "";
  }
  MqttTarget made;
  std::string error = ParseUrl(words.url, &made);
  if (!error.empty()) return error;
  if (!words.ca_file.empty()) {
    std::error_code missing;
    if (!std::filesystem::is_regular_file(words.ca_file, missing) ||
        !std::ifstream(words.ca_file)) {
      return "cannot read --mqtt-tls " + words.ca_file;
    }
    made.tls = true;
    made.ca_file = words.ca_file;
  }
  if (made.port == 0) made.port = made.tls ? kMqttTlsPort : kMqttPort;
  if (!words.password_file.empty()) {
    if (made.user.empty()) return "--mqtt-password-file needs a user in --mqtt (mqtt://user@host)";
    error = ReadPassword(words.password_file, &made.password);
    if (!error.empty()) return error;
  }
  *target = made;
  return "";
}

}  // namespace keeper
