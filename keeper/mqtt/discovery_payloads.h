// What the keeper publishes for Home Assistant: the discovery configs of each
// device, its state, and the keeper's availability. Pure functions.
#pragma once

#include <string>
#include <vector>

#include "keeper/store/reading.h"

namespace keeper {

inline constexpr char kAvailabilityTopic[] = "dosebridge/status";
inline constexpr char kHomeAssistantStatusTopic[] = "homeassistant/status";
inline constexpr char kOnlinePayload[] = "online";
inline constexpr char kOfflinePayload[] = "offline";

struct MqttMessage {
  std::string topic;
  std::string payload;
};

struct DiscoveredDevice {
  std::string serial;
  std::string model;  // as the readout names it
};

// Home Assistant takes only [a-zA-Z0-9_-] in the topics and ids the serial is part of.
bool SerialFitsTopics(const std::string& serial);

std::string StateTopic(const std::string& serial);

// The configs of the radiation sensor, the alert and the time of the last reading.
// `unit` empty: no unit is claimed. `sw_version`: the keeper's version.
std::vector<MqttMessage> DiscoveryMessages(const DiscoveredDevice& device, const std::string& unit,
                                           const std::string& sw_version);

// The newest reading of a device, with its alert state.
MqttMessage StateMessage(const Reading& newest, bool alert);

}  // namespace keeper
