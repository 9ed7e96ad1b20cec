/*
 * Refused presses leave last_ unchanged, so presses every 5 seconds still poll every 10.
 */
#include "keeper/mqtt/poll_press_limiter.h"

namespace keeper {

bool PollPressLimiter::Accept(Clock::time_point now) {
  if (last_ && now - *last_ < kPollPressInterval) return false;
  last_ = now;
  return true;
}

}  // namespace keeper
