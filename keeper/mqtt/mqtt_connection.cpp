/*
 * Drives one libmosquitto client from its own thread. The constructor sets the will, credentials
 * and TLS, and hooks C callbacks that forward to OnConnect and the message handler. Start launches
 * Run, which repeats a cycle: connect, pump mosquitto_loop until it fails or a stop is due, log
 * the reason if the state changed, and wait a doubling delay. connected_ and refusal_ are written
 * on that thread and read by publishers elsewhere, while stopping_ and stop_by_ live under mutex_
 * and end both the loop and the wait. Stop and the destructor differ only in the farewell and in
 * how long the loop may keep running.
 */
#include "keeper/mqtt/mqtt_connection.h"

#include <mosquitto.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "keeper/base/host_port.h"
#include "keeper/base/log_line.h"

namespace keeper {
namespace {

using namespace std::chrono_literals;

constexpr int kKeepAliveSeconds = 60;
constexpr int kQos = 1;
constexpr int kLoopWaitMs = 1000;   // publishes from other threads wake the loop sooner
constexpr int kLoopMaxPackets = 1;  // unused by libmosquitto, which asks for 1
constexpr auto kFirstRetryDelay = 1s;
constexpr auto kMaxRetryDelay = 60s;
// How long a stop may take to get the farewell and the disconnect out.
constexpr auto kStopGrace = 2s;

}  // namespace

MqttConnection::MqttConnection(const MqttTarget& target, const MqttMessage& will, Handlers handlers)
    : target_(target),
      where_(UrlHost(target.host) + ":" + std::to_string(target.port)),
      handlers_(std::move(handlers)),
      handle_(this) {
  mosquitto* h = handle_.get();
  mosquitto_threaded_set(h, true);
  // The will is retained, so a keeper that vanishes without a disconnect still leaves its last
  // word for later subscribers.
  int rc = mosquitto_will_set(h, will.topic.c_str(), static_cast<int>(will.payload.size()),
                              will.payload.data(), kQos, /*retain=*/true);
  if (rc == MOSQ_ERR_SUCCESS && !target_.user.empty()) {
    // A user without a password file sends a null password, not an empty one.
    rc = mosquitto_username_pw_set(h, target_.user.c_str(),
                                   target_.password.empty() ? nullptr : target_.password.c_str());
  }
  if (rc == MOSQ_ERR_SUCCESS && target_.tls) {
    rc = target_.ca_file.empty()
             ? mosquitto_int_option(h, MOSQ_OPT_TLS_USE_OS_CERTS, 1)
             : mosquitto_tls_set(h, target_.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
  }
  // Each step runs only while rc is still success, so this one check reports the first error.
  if (rc != MOSQ_ERR_SUCCESS) {
    throw std::runtime_error(std::string("cannot set up the MQTT client: ") +
                             mosquitto_strerror(rc));
  }
  // Captureless lambdas convert to the C function pointers libmosquitto takes; the context passed
  // to MosquittoHandle is this object, and the casts recover it.
  mosquitto_connect_callback_set(h, [](mosquitto*, void* context, int code) {
    static_cast<MqttConnection*>(context)->OnConnect(code);
  });
  mosquitto_message_callback_set(h, [](mosquitto*, void* context,
                                       const mosquitto_message* message) {
    auto* self = static_cast<MqttConnection*>(context);
    if (!self->handlers_.message) return;
    const char* bytes = static_cast<const char*>(message->payload);
    // A null payload becomes an empty string instead of a length read against a null pointer.
    self->handlers_.message(message->topic, std::string(bytes, bytes ? message->payloadlen : 0));
  });
}

MqttConnection::~MqttConnection() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // The deadline is set to now, so StopDue ends the loop at its next turn with no grace.
    stop_by_ = std::chrono::steady_clock::now();
  }
  wake_.notify_all();
  // The disconnect comes before the join, so that Run's loop can end.
  mosquitto_disconnect(handle_.get());
  if (thread_.joinable()) thread_.join();
}

void MqttConnection::Start() {
  thread_ = std::thread([this] { Run(); });
}

void MqttConnection::Stop(const MqttMessage& farewell) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // A second Stop returns at once, so the farewell goes out only once.
    if (stopping_) return;
    stopping_ = true;
    // The grace keeps Run pumping for up to kStopGrace, so the farewell published below can still
    // leave before the disconnect.
    stop_by_ = std::chrono::steady_clock::now() + kStopGrace;
  }
  wake_.notify_all();
  // An orderly goodbye leaves no last will behind: say it ourselves.
  Publish(farewell, /*retain=*/true);
  mosquitto_disconnect(handle_.get());
  if (thread_.joinable()) thread_.join();
}

bool MqttConnection::Publish(const MqttMessage& message, bool retain) {
  // Queued while disconnected, messages would pile up for as long as the
  // broker is away; whoever publishes sends the newest again on connect.
  if (!connected_) return false;
  return mosquitto_publish(handle_.get(), nullptr, message.topic.c_str(),
                           static_cast<int>(message.payload.size()), message.payload.data(), kQos,
                           retain) == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::Subscribe(const std::string& topic) {
  return mosquitto_subscribe(handle_.get(), nullptr, topic.c_str(), kQos) == MOSQ_ERR_SUCCESS;
}

bool MqttConnection::StopDue() {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_ && std::chrono::steady_clock::now() >= stop_by_;
}

void MqttConnection::Run() {
  mosquitto* h = handle_.get();
  // Waits between attempts double up to the cap: 1, 2, 4, 8, 16, 32, then 60, 60, ... seconds.
  auto delay = std::chrono::seconds(kFirstRetryDelay);
  bool first = true;
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stopping_) return;
    }
    // Cleared before each attempt, so a refusal from an earlier attempt is not reported again.
    refusal_ = 0;
    // Only the first attempt passes host, port and keep-alive; later attempts reuse them.
    int rc = first
                 ? mosquitto_connect_async(h, target_.host.c_str(), target_.port, kKeepAliveSeconds)
                 : mosquitto_reconnect_async(h);
    first = false;
    if (rc == MOSQ_ERR_SUCCESS) {
      while ((rc = mosquitto_loop(h, kLoopWaitMs, kLoopMaxPackets)) == MOSQ_ERR_SUCCESS &&
             !StopDue()) {
      }
    }
    // exchange reads and clears connected_ in one step, so Publish fails from here on, and the log
    // can tell a lost connection from one never made.
    const bool was_connected = connected_.exchange(false);
    std::unique_lock<std::mutex> lock(mutex_);
    // A stop during the loop ends Run here, with no log line and no wait.
    if (stopping_) return;
    lock.unlock();
    // A refusal is reported first: OnConnect returns before setting connected_, so a refused
    // attempt never counts as connected.
    if (refusal_ != 0) {
      Say(State::kRefused, "the MQTT broker at " + where_ + " refuses the keeper (" +
                               mosquitto_connack_string(refusal_) + "); retrying");
    } else if (was_connected) {
      Say(State::kLost,
          "lost the MQTT broker at " + where_ + " (" + mosquitto_strerror(rc) + "); reconnecting");
    } else {
      Say(State::kUnreachable, "cannot reach the MQTT broker at " + where_ + " (" +
                                   mosquitto_strerror(rc) + "); retrying");
    }
    // After a connection that worked, the back-off starts over at one second instead of carrying
    // on from the last doubling.
    if (was_connected) delay = kFirstRetryDelay;
    lock.lock();
    // The wait ends early only when a stop is asked for.
    wake_.wait_for(lock, delay, [this] { return stopping_; });
    delay = std::min<std::chrono::seconds>(delay * 2, kMaxRetryDelay);
  }
}

void MqttConnection::OnConnect(int code) {
  if (code != 0) {
    refusal_ = code;
    return;
  }
  // Set before the handler runs, so publishes made from the handler pass Publish's connected
  // check.
  connected_ = true;
  Say(State::kConnected, "connected to the MQTT broker at " + where_);
  if (handlers_.connected) handlers_.connected();
}

void MqttConnection::Say(State state, const std::string& line) {
  // Logs only on a change of state, so a broker that stays away gives one line instead of one per
  // retry.
  if (state == said_) return;
  said_ = state;
  LogLine(line);
}

}  // namespace keeper
