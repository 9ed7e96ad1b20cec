// One connection to an MQTT broker that keeps itself up on a thread of its own:
// it reconnects with a back-off, writes one log line per change of state, and
// leaves a retained last will. Publishing never waits for the network.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "keeper/mqtt/discovery_payloads.h"
#include "keeper/mqtt/mosquitto_handle.h"
#include "keeper/mqtt/mqtt_target.h"

namespace keeper {

class MqttConnection {
 public:
  struct Handlers {
    // After each connect, on the connection's thread.
    std::function<void()> connected;
    // Each message of a subscribed topic, on the connection's thread.
    std::function<void(const std::string& topic, const std::string& payload)> message;
  };

  // Throws std::runtime_error when the client cannot be set up (TLS, memory).
  MqttConnection(const MqttTarget& target, const MqttMessage& will, Handlers handlers);
  ~MqttConnection();  // stops without a farewell
  MqttConnection(const MqttConnection&) = delete;
  MqttConnection& operator=(const MqttConnection&) = delete;

  void Start();
  // Publishes `farewell` (retained) when connected, disconnects and joins the thread.
  void Stop(const MqttMessage& farewell);
  // Queues a QoS 1 message; false when not connected, and then nothing is queued.
  bool Publish(const MqttMessage& message, bool retain);
  bool Subscribe(const std::string& topic);

 private:
  enum class State { kStarting, kConnected, kUnreachable, kRefused, kLost };

  void Run();
  bool StopDue();
  void OnConnect(int code);
  void Say(State state, const std::string& line);

  MqttTarget target_;
  std::string where_;  // the broker's address, for the log
  Handlers handlers_;
  MosquittoHandle handle_;
  std::atomic<bool> connected_{false};
  std::atomic<int> refusal_{0};    // the last connect's refusal code, 0 when accepted
  State said_ = State::kStarting;  // the connection's thread only

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::chrono::steady_clock::time_point stop_by_;
  std::thread thread_;
};

}  // namespace keeper
