// Tells Home Assistant of each device and its newest reading over MQTT, using
// Home Assistant's discovery. Polling never waits for the broker.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "keeper/mqtt/discovery_payloads.h"
#include "keeper/mqtt/mqtt_connection.h"
#include "keeper/mqtt/mqtt_target.h"
#include "keeper/poll/poller.h"
#include "keeper/store/reading.h"

namespace keeper {

class HomeAssistantBridge : public PollListener {
 public:
  // Whether an alert is on for the device; asked on the poll and the MQTT threads.
  using AlertQuery = std::function<bool(const std::string& serial)>;

  // `unit` empty: no unit is claimed. `alert` empty: never an alert.
  HomeAssistantBridge(const MqttTarget& target, std::string unit, AlertQuery alert = nullptr);

  void Start();
  // Says the keeper is offline and disconnects.
  void Stop();
  void OnPoll(const PollResult& result) override;

 private:
  struct Known {
    DiscoveredDevice device;
    std::optional<Reading> newest;
  };

  void OnConnected();
  void OnMessage(const std::string& topic, const std::string& payload);
  // Both with mutex_ held.
  void PublishDiscovery(const Known& known);
  void PublishState(const Known& known);

  std::string unit_;
  AlertQuery alert_;
  std::mutex mutex_;
  std::map<std::string, Known> devices_;  // by serial
  std::set<std::string> unfit_serials_;   // said once each
  MqttConnection connection_;
};

}  // namespace keeper
