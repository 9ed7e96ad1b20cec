#include "keeper/mqtt/home_assistant_bridge.h"

#include <algorithm>
#include <cstdio>

#include "keeper/base/log_line.h"
#include "keeper/store/reading_store.h"

namespace keeper {
namespace {

// The poll read this device: it answered with its serial, whether or not its
// readings could be stored.
bool ReadDevice(const PollResult& result) {
  return !result.serial.empty() &&
         (result.outcome == PollOutcome::kOk || result.outcome == PollOutcome::kStoreFailed);
}

// The serial's newest reading: the last of those at its newest time.
std::optional<Reading> NewestStored(ReadingStore& store, const SerialSummary& summary) {
  std::optional<Reading> newest;
  HistoryCursor cursor = store.History(summary.newest_time, summary.newest_time + 1);
  Reading reading;
  while (cursor.Next(&reading)) {
    if (reading.serial == summary.serial) newest = reading;
  }
  return newest;
}

}  // namespace

HomeAssistantBridge::HomeAssistantBridge(const MqttTarget& target, std::string unit,
                                         AlertQuery alert)
    : settings_{target.discovery_prefix, target.node_id, std::move(unit), alert != nullptr,
                DOSEBRIDGE_VERSION},
      alert_(std::move(alert)),
      connection_(
          target, MqttMessage{KeeperStatusTopic(target.node_id), kOfflinePayload},
          MqttConnection::Handlers{[this] { OnConnected(); },
                                   [this](const std::string& topic, const std::string& payload) {
                                     OnMessage(topic, payload);
                                   }}) {}

void HomeAssistantBridge::LoadStored(const std::string& db_path) {
  std::lock_guard<std::mutex> lock(mutex_);
  try {
    ReadingStore store = ReadingStore::OpenForReading(db_path);
    for (const SerialSummary& summary : store.Summaries()) {
      if (!SerialFitsTopics(summary.serial)) continue;
      Known& known = devices_[summary.serial];
      known.device = {summary.serial, ""};  // the model comes with the first poll
      known.kept = summary.kept;
      known.newest = NewestStored(store, summary);
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "no state for Home Assistant before the first poll: %s\n", e.what());
    std::fflush(stderr);
  }
}

void HomeAssistantBridge::Start() {
  connection_.Start();
}

void HomeAssistantBridge::Stop() {
  connection_.Stop({KeeperStatusTopic(settings_.node_id), kOfflinePayload});
}

void HomeAssistantBridge::OnPoll(const PollResult& result) {
  std::lock_guard<std::mutex> lock(mutex_);
  const bool read = ReadDevice(result);
  if (read && !SerialFitsTopics(result.serial)) {
    if (unfit_serials_.insert(result.serial).second) {
      LogLine("serial " + result.serial +
              " cannot stand in MQTT topics: not told to Home Assistant");
    }
  } else if (read) {
    const auto found = devices_.find(result.serial);
    const bool changed = found == devices_.end() || found->second.device.model != result.model;
    Known& known = devices_[result.serial];
    known.device = {result.serial, result.model};
    if (changed) PublishDiscovery(known);
    bool newer = false;
    if (!result.fresh.empty()) {
      const Reading& newest = result.fresh.back();  // oldest first
      if (!known.newest || known.newest->time <= newest.time) {
        known.newest = newest;
        newer = true;
      }
    }
    // The count on disk after the poll; none when it could not be read.
    const bool kept_changed = result.kept && known.kept != *result.kept;
    if (kept_changed) known.kept = *result.kept;
    if (newer || kept_changed) PublishState(known);
  }
  // Any other device this keeper told of is not the one the service shows now.
  for (auto& [serial, known] : devices_) {
    const bool available = read && serial == result.serial;
    if (known.available == available) continue;
    known.available = available;
    PublishAvailability(known);
  }
}

void HomeAssistantBridge::OnConnected() {
  for (const std::string& topic : HomeAssistantStatusTopics(settings_.prefix)) {
    connection_.Subscribe(topic);
  }
  std::lock_guard<std::mutex> lock(mutex_);
  connection_.Publish({KeeperStatusTopic(settings_.node_id), kOnlinePayload}, /*retain=*/true);
  // The broker may have lost its retained messages while we were away.
  PublishAll();
}

void HomeAssistantBridge::OnMessage(const std::string& topic, const std::string& payload) {
  std::unique_lock<std::mutex> lock(mutex_);
  const std::vector<std::string> births = HomeAssistantStatusTopics(settings_.prefix);
  if (std::find(births.begin(), births.end(), topic) != births.end()) {
    // Home Assistant (re)started: it wants the configs again, then the states.
    if (payload == kOnlinePayload) PublishAll();
    return;
  }
  if (payload != kPressPayload) return;
  for (const auto& [serial, known] : devices_) {
    if (topic != PollTopic(serial)) continue;
    const bool accepted = presses_.Accept(PollPressLimiter::Clock::now());
    lock.unlock();
    if (accepted && poll_) poll_();
    return;
  }
}

void HomeAssistantBridge::PublishAll() {
  for (const auto& [serial, known] : devices_) {
    PublishDiscovery(known);
    PublishState(known);
    PublishAvailability(known);
  }
}

void HomeAssistantBridge::PublishDiscovery(const Known& known) {
  // Listening before the button exists: its first press is heard.
  connection_.Subscribe(PollTopic(known.device.serial));
  for (const MqttMessage& message : DiscoveryMessages(known.device, settings_)) {
    connection_.Publish(message, /*retain=*/true);
  }
}

void HomeAssistantBridge::PublishState(const Known& known) {
  if (!known.newest) return;
  std::optional<bool> alert;
  if (alert_) alert = alert_(known.device.serial);
  connection_.Publish(StateMessage(*known.newest, known.kept, alert), /*retain=*/true);
}

void HomeAssistantBridge::PublishAvailability(const Known& known) {
  if (!known.available) return;
  connection_.Publish(
      {AvailabilityTopic(known.device.serial), *known.available ? kOnlinePayload : kOfflinePayload},
      /*retain=*/true);
}

}  // namespace keeper
