#include "keeper/mqtt/home_assistant_bridge.h"

#include <cstdio>

#include "keeper/text/log_line.h"

namespace keeper {

HomeAssistantBridge::HomeAssistantBridge(const MqttTarget& target, std::string unit,
                                         AlertQuery alert)
    : unit_(std::move(unit)),
      alert_(std::move(alert)),
      connection_(
          target, MqttMessage{kAvailabilityTopic, kOfflinePayload},
          MqttConnection::Handlers{[this] { OnConnected(); },
                                   [this](const std::string& topic, const std::string& payload) {
                                     OnMessage(topic, payload);
                                   }}) {}

void HomeAssistantBridge::Start() {
  connection_.Start();
}

void HomeAssistantBridge::Stop() {
  connection_.Stop({kAvailabilityTopic, kOfflinePayload});
}

void HomeAssistantBridge::OnPoll(const PollResult& result) {
  if (result.serial.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!SerialFitsTopics(result.serial)) {
    if (unfit_serials_.insert(result.serial).second) {
      LogLine("serial " + result.serial +
              " cannot stand in MQTT topics: not told to Home Assistant");
    }
    return;
  }
  const auto found = devices_.find(result.serial);
  const bool changed = found == devices_.end() || found->second.device.model != result.model;
  Known& known = devices_[result.serial];
  known.device = {result.serial, result.model};
  if (changed) PublishDiscovery(known);
  if (result.fresh.empty()) return;
  const Reading& newest = result.fresh.back();  // oldest first
  if (known.newest && known.newest->time > newest.time) return;
  known.newest = newest;
  PublishState(known);
}

void HomeAssistantBridge::OnConnected() {
  connection_.Subscribe(kHomeAssistantStatusTopic);
  std::lock_guard<std::mutex> lock(mutex_);
  connection_.Publish({kAvailabilityTopic, kOnlinePayload}, /*retain=*/true);
  // The broker may have lost its retained messages while we were away.
  for (const auto& [serial, known] : devices_) {
    PublishDiscovery(known);
    PublishState(known);
  }
}

void HomeAssistantBridge::OnMessage(const std::string& topic, const std::string& payload) {
  if (topic != kHomeAssistantStatusTopic || payload != kOnlinePayload) return;
  // Home Assistant (re)started: it wants the configs again, then the states.
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& [serial, known] : devices_) {
    PublishDiscovery(known);
    PublishState(known);
  }
}

void HomeAssistantBridge::PublishDiscovery(const Known& known) {
  for (const MqttMessage& message : DiscoveryMessages(known.device, unit_, DOSEBRIDGE_VERSION)) {
    connection_.Publish(message, /*retain=*/true);
  }
}

void HomeAssistantBridge::PublishState(const Known& known) {
  if (!known.newest) return;
  const bool alert = alert_ && alert_(known.device.serial);
  connection_.Publish(StateMessage(*known.newest, alert), /*retain=*/true);
}

}  // namespace keeper
