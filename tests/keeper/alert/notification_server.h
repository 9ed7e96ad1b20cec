// A private session bus and a stand-in for the desktop's notification
// service on it, which records each Notify call.
#pragma once

#include <systemd/sd-bus.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/keeper/keeper_harness.h"

namespace keeper_test {

// dbus-daemon with the session configuration, on a socket in a temporary folder.
class PrivateSessionBus {
 public:
  PrivateSessionBus();
  ~PrivateSessionBus();  // stops the daemon
  const std::string& address() const { return address_; }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

struct NotifyCall {
  std::string app_name, icon, summary, body;
  std::uint32_t replaces_id = 0;
  int urgency = -1;  // -1: no urgency hint
};

// Answers each call with its number, from 1, as the id of its notification.
class NotificationServer {
 public:
  // Owns org.freedesktop.Notifications on the bus at `address` once constructed.
  explicit NotificationServer(const std::string& address);
  ~NotificationServer();
  // The calls so far, after waiting (up to a limit) until there are `count`.
  std::vector<NotifyCall> WaitForCalls(std::size_t count);
  std::vector<NotifyCall> Calls();

 private:
  static int OnNotify(sd_bus_message* message, void* self, sd_bus_error* error);
  void Serve();

  sd_bus* bus_ = nullptr;
  sd_bus_slot* slot_ = nullptr;
  std::atomic<bool> stopping_{false};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<NotifyCall> calls_;
  std::thread thread_;
};

}  // namespace keeper_test
