// A gate that a test double holds its caller at, for a test to open when it
// has seen the caller waiting there.
#pragma once

#include <condition_variable>
#include <mutex>

namespace support {

class Gate {
 public:
  // Closes the gate, or opens it.
  void Hold(bool hold);
  // Opens the gate for good: whoever waits or comes later passes at once.
  void Cancel();
  // A caller waits at the closed gate now.
  bool waiting() const;
  // Waits while the gate is closed; false once it was cancelled.
  bool Pass();

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool cancelled_ = false;
  int waiting_ = 0;
};

}  // namespace support
