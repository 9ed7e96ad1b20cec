// Waiting for a thing to happen, rather than for a fixed time.
#pragma once

#include <chrono>
#include <functional>

namespace support {

// True as soon as `predicate` holds; false when it still does not after `timeout`.
bool WaitUntil(const std::function<bool()>& predicate, std::chrono::milliseconds timeout);

}  // namespace support
