// Asks the keeper for its status on a thread of its own, now and then, so
// that a keeper slow to answer never holds up the tray's window: each answer
// waits here until the window's thread takes it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tray {

struct StatusAnswer {
  std::optional<std::string> body;  // none: the keeper did not answer
};

class StatusWatch {
 public:
  using Fetch = std::function<std::optional<std::string>()>;
  // Has the keeper poll the service now.
  using Poll = std::function<void()>;
  // Called on the watch's thread after each answer: wake the taker.
  using Arrived = std::function<void()>;

  // Asks at once, then `every` after each answer.
  StatusWatch(Fetch fetch, Poll poll, Arrived arrived, std::chrono::milliseconds every);
  StatusWatch(const StatusWatch&) = delete;
  StatusWatch& operator=(const StatusWatch&) = delete;
  ~StatusWatch();

  // The newest answer not taken yet; an older untaken one is dropped.
  std::optional<StatusAnswer> Take();
  // Has the keeper poll at once, then asks: the answer tells what the poll
  // found, not what the keeper's last scheduled poll did.
  void PollNow();
  // Asks no more; returns once a question under way has its answer.
  void Stop();

 private:
  void Run();

  const Fetch fetch_;
  const Poll poll_;
  const Arrived arrived_;
  const std::chrono::milliseconds every_;
  std::mutex mutex_;
  std::condition_variable woken_;
  bool stopping_ = false;
  bool poll_wanted_ = false;
  std::optional<StatusAnswer> newest_;
  std::thread thread_;  // last: starts once the rest is made
};

}  // namespace tray
