/*
 * Feeds each case's press times, all offset from one fixed start, through a fresh
 * PollPressLimiter, and compares the accept or refuse answers with the expected list. Taken
 * together, the cases show the rule: a press is accepted only when at least 10000 ms have passed
 * since the last accepted press. A refused press does not reset that count.
 */
#include "keeper/mqtt/poll_press_limiter.h"

#include <gtest/gtest.h>

#include <vector>

namespace keeper {
namespace {

struct PressCase {
  std::vector<int> at_ms;  // the presses, in milliseconds from an arbitrary start
  std::vector<bool> accepted;
};

class PollPressLimiterTest : public testing::TestWithParam<PressCase> {};

TEST_P(PollPressLimiterTest, LetsOnePressThroughPerTenSeconds) {
  PollPressLimiter limiter;
  const PollPressLimiter::Clock::time_point start{std::chrono::hours(1)};
  std::vector<bool> accepted;
  for (int ms : GetParam().at_ms) {
    accepted.push_back(limiter.Accept(start + std::chrono::milliseconds(ms)));
  }
  EXPECT_EQ(accepted, GetParam().accepted);
}

// In the fourth case, 0 is accepted. 5000 and 9999 are refused, being under 10000 ms after 0.
// 10000 is accepted, and 15000 is then refused. 20001 is accepted, being 10001 ms after 10000.
INSTANTIATE_TEST_SUITE_P(Cases, PollPressLimiterTest,
                         testing::Values(PressCase{{0}, {true}},
                                         PressCase{{0, 0, 1, 9999}, {true, false, false, false}},
                                         PressCase{{0, 10000}, {true, true}},
                                         // Refused presses do not push the next one back.
                                         PressCase{{0, 5000, 9999, 10000, 15000, 20001},
                                                   {true, false, false, true, false, true}},
                                         PressCase{{0, 60000, 60001}, {true, true, false}}));

}  // namespace
}  // namespace keeper
