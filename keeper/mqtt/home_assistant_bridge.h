// Tells Home Assistant of each device, its newest reading and whether it can
// be read over MQTT, using Home Assistant's discovery, and polls when its
// "Poll now" button is pressed. Polling never waits for the broker.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "keeper/mqtt/discovery_payloads.h"
#include "keeper/mqtt/mqtt_connection.h"
#include "keeper/mqtt/mqtt_target.h"
#include "keeper/mqtt/poll_press_limiter.h"
#include "keeper/poll/poller.h"
#include "keeper/store/reading.h"

namespace keeper {

class HomeAssistantBridge : public PollListener {
 public:
  // Whether an alert is on for the device; asked on the poll and the MQTT threads.
  using AlertQuery = std::function<bool(const std::string& serial)>;
  // Asks for a poll at once; called on the MQTT thread.
  using PollRequest = std::function<void()>;

  // `unit` empty: no unit is claimed. `alert` empty: no threshold is set, and
  // there is no alert entity.
  HomeAssistantBridge(const MqttTarget& target, std::string unit, AlertQuery alert = nullptr);

  // Before Start: each stored device's newest reading, published on connecting
  // so that Home Assistant has a state before the first poll. A database that
  // cannot be read gives none.
  void LoadStored(const std::string& db_path);
  // Before Start: what a "Poll now" press does.
  void SetPollRequest(PollRequest poll) { poll_ = std::move(poll); }
  void Start();
  // Says the keeper is offline and disconnects.
  void Stop();
  void OnPoll(const PollResult& result) override;

 private:
  struct Known {
    DiscoveredDevice device;
    std::optional<Reading> newest;
    std::int64_t kept = 0;
    std::optional<bool> available;  // unknown until a poll tells
  };

  void OnConnected();
  void OnMessage(const std::string& topic, const std::string& payload);
  // All with mutex_ held.
  void PublishAll();
  void PublishDiscovery(const Known& known);
  void PublishState(const Known& known);
  void PublishAvailability(const Known& known);

  const DiscoverySettings settings_;
  const AlertQuery alert_;
  PollRequest poll_;
  std::mutex mutex_;
  std::map<std::string, Known> devices_;  // by serial: every one published
  std::set<std::string> unfit_serials_;   // said once each
  PollPressLimiter presses_;
  MqttConnection connection_;
};

}  // namespace keeper
