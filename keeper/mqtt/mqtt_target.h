// The MQTT broker that the keeper reports to, as given on the command line.
#pragma once

#include <optional>
#include <string>

namespace keeper {

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;

struct MqttTarget {
  std::string host;  // without brackets: "::1"
  int port = kMqttPort;
  std::string user;      // empty: none
  std::string password;  // from the password file; only with a user
  bool tls = false;
  std::string ca_file;  // empty with TLS: the system's trusted certificates
};

// The texts of --mqtt, --mqtt-password-file and --mqtt-tls; empty when not given.
struct MqttWords {
  std::string url;
  std::string password_file;
  std::string ca_file;
};

// Makes the target from the words: none when --mqtt is not given. Reads the
// password file. Returns what is wrong, or "".
std::string MakeMqttTarget(const MqttWords& words, std::optional<MqttTarget>* target);

}  // namespace keeper
