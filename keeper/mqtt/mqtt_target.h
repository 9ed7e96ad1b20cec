// The MQTT broker that the keeper reports to, and the names it uses there, as
// given on the command line.
#pragma once

#include <optional>
#include <string>

namespace keeper {

inline constexpr int kMqttPort = 1883;
inline constexpr int kMqttTlsPort = 8883;
// Home Assistant's own default.
inline constexpr char kDefaultDiscoveryPrefix[] = "homeassistant";
// The node id when the host name has no letter to give.
inline constexpr char kFallbackNodeId[] = "keeper";

struct MqttTarget {
  std::string host;  // without brackets: "::1"
  int port = kMqttPort;
  std::string user;      // empty: none
  std::string password;  // from the password file; only with a user
  bool tls = false;
  std::string ca_file;  // empty with TLS: the system's trusted certificates
  // This keeper's own part of the topics: two keepers on one broker differ in it.
  std::string node_id;
  std::string discovery_prefix = kDefaultDiscoveryPrefix;
};

// The texts of --mqtt, --mqtt-password-file, --mqtt-tls, --mqtt-node-id and
// --mqtt-discovery-prefix; empty when not given.
struct MqttWords {
  std::string url;
  std::string password_file;
  std::string ca_file;
  std::string node_id;
  std::string discovery_prefix;
};

// Home Assistant takes only [a-zA-Z0-9_-] in ids, and MQTT gives '/', '+' and
// '#' a meaning in topics: one level of a topic that is also an id.
bool FitsTopicLevel(const std::string& text);

// The host name with each byte outside [a-zA-Z0-9_-] replaced by '_'.
std::string NodeIdFromHostName(const std::string& host_name);

// Makes the target from the words: none when --mqtt is not given. Reads the
// password file; the node id defaults to the host name's. Returns what is
// wrong, or "".
std::string MakeMqttTarget(const MqttWords& words, std::optional<MqttTarget>* target);

}  // namespace keeper
