// What the keeper publishes for Home Assistant: the discovery configs of each
// device, its state, and the availability of the keeper and of each device.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "keeper/store/reading.h"

namespace keeper {

// Home Assistant's defaults for availability, and our own.
inline constexpr char kOnlinePayload[] = "online";
inline constexpr char kOfflinePayload[] = "offline";
// Home Assistant's default payload_press of a button.
inline constexpr char kPressPayload[] = "PRESS";

struct MqttMessage {
  std::string topic;
  std::string payload;  // empty and retained: removes what the topic held
};

struct DiscoveredDevice {
  std::string serial;
  std::string model;  // as the readout names it; empty while not known
};

// What every config of a keeper shares.
struct DiscoverySettings {
  std::string prefix;   // Home Assistant's discovery prefix
  std::string node_id;  // the keeper's own part of the topics
  std::string unit;     // empty: no unit is claimed
  bool alert = false;   // a threshold is set: the alert entity exists
  std::string keeper_version;
};

// Home Assistant takes only [a-zA-Z0-9_-] in the topics and ids the serial is part of.
bool SerialFitsTopics(const std::string& serial);

// Where Home Assistant says it (re)started: under the discovery prefix, and
// under its own default birth topic, which does not follow the prefix.
std::vector<std::string> HomeAssistantStatusTopics(const std::string& prefix);
// The keeper's availability, retained, and its last will.
std::string KeeperStatusTopic(const std::string& node_id);
// The device's: online after a poll that read it, offline after one that did not.
std::string AvailabilityTopic(const std::string& serial);
std::string StateTopic(const std::string& serial);
// The "Poll now" button's command topic.
std::string PollTopic(const std::string& serial);

// The configs of the device's entities: radiation, alert (an empty payload
// that removes it when no threshold is set), last reading, readings kept and
// the "Poll now" button.
std::vector<MqttMessage> DiscoveryMessages(const DiscoveredDevice& device,
                                           const DiscoverySettings& settings);

// The newest reading of a device with the count of its readings kept, and its
// alert state when a threshold is set.
MqttMessage StateMessage(const Reading& newest, std::int64_t kept, std::optional<bool> alert);

}  // namespace keeper
