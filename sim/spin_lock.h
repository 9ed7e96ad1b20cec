// The model's lock. A transfer holds it for a few dozen instructions, where a
// mutex's own lock and unlock cost about as much again; the test threads that
// script the model at the same time rarely meet it held.
#pragma once

#include <atomic>
#include <thread>

namespace sim {

class SpinLock {
 public:
  void lock() {
    while (locked_.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
  }
  void unlock() { locked_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> locked_{false};
};

}  // namespace sim
