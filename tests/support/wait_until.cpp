#include "tests/support/wait_until.h"

#include <thread>

namespace support {
namespace {

// How often the predicate is asked: often enough not to slow a test down.
constexpr std::chrono::milliseconds kAskEvery{5};

}  // namespace

bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (predicate()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kAskEvery);
  }
}

}  // namespace support
