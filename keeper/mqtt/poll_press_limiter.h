// Lets a "Poll now" press through at most once per interval: a press repeated
// by a fidgety user or a looping automation must not hammer the dosimeter.
#pragma once

#include <chrono>
#include <optional>

namespace keeper {

inline constexpr std::chrono::seconds kPollPressInterval{10};

class PollPressLimiter {
 public:
  using Clock = std::chrono::steady_clock;

  // True when the press at `now` may poll: none passed in the interval before it.
  bool Accept(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_;
};

}  // namespace keeper
