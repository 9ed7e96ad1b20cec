/*
 * Hold, Cancel and Pass share held_, cancelled_ and the waiter count under one mutex. Every change
 * wakes all waiters so each re-checks its condition.
 */
#include "tests/support/gate.h"

namespace support {

void Gate::Hold(bool hold) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = hold;
  }
  changed_.notify_all();
}

void Gate::Cancel() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    cancelled_ = true;
  }
  changed_.notify_all();
}

bool Gate::waiting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waiting_ > 0;
}

bool Gate::Pass() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The count rises before the wait, so it is briefly above zero even for a caller at an open
  // gate.
  ++waiting_;
  changed_.wait(lock, [&] { return !held_ || cancelled_; });
  --waiting_;
  // Read after the wait, so a caller already past an open gate still gets false if the gate was
  // cancelled.
  return !cancelled_;
}

}  // namespace support
