#include "windows/tray/status_watch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/wait_until.h"

namespace tray {
namespace {

using namespace std::chrono_literals;

constexpr auto kLong = 10s;

TEST(StatusWatch, AsksAtOnceAndPassesEachAnswerOn) {
  std::atomic<int> asked{0}, arrived{0};
  StatusWatch watch([&] { return std::optional<std::string>("answer " + std::to_string(++asked)); },
                    [] {}, [&] { ++arrived; }, 1ms);
  ASSERT_TRUE(support::WaitUntil([&] { return arrived >= 3; }, kLong));
  watch.Stop();
  const std::optional<StatusAnswer> newest = watch.Take();
  ASSERT_TRUE(newest && newest->body);
  // The newest wins over those not taken: the last one asked.
  EXPECT_EQ(*newest->body, "answer " + std::to_string(asked.load()));
  EXPECT_FALSE(watch.Take());  // taken once
}

TEST(StatusWatch, AKeeperThatDoesNotAnswerIsAnAnswerToo) {
  std::atomic<int> arrived{0};
  StatusWatch watch([] { return std::optional<std::string>(); }, [] {}, [&] { ++arrived; }, 1h);
  ASSERT_TRUE(support::WaitUntil([&] { return arrived == 1; }, kLong));
  const std::optional<StatusAnswer> answer = watch.Take();
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->body);
}

// PollNow ends the wait between two questions: the keeper polls, and the
// question after it brings what the poll found, long before the next one is due.
TEST(StatusWatch, PollNowHasTheKeeperPollThenAsks) {
  std::mutex mutex;
  std::vector<std::string> calls;
  std::atomic<int> arrived{0};
  auto record = [&](const std::string& call) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back(call);
  };
  StatusWatch watch(
      [&] {
        record("ask");
        return std::optional<std::string>("status");
      },
      [&] { record("poll"); }, [&] { ++arrived; }, 1h);
  ASSERT_TRUE(support::WaitUntil([&] { return arrived == 1; }, kLong));
  watch.PollNow();
  ASSERT_TRUE(support::WaitUntil([&] { return arrived == 2; }, kLong));
  watch.Stop();
  EXPECT_EQ(calls, (std::vector<std::string>{"ask", "poll", "ask"}));
}

// The wait between two questions ends with Stop: the tray quits at once.
TEST(StatusWatch, StopEndsTheWaitBetweenQuestions) {
  std::atomic<int> asked{0};
  StatusWatch watch([&] { return std::optional<std::string>(std::to_string(++asked)); }, [] {},
                    [] {}, 1h);
  ASSERT_TRUE(support::WaitUntil([&] { return asked == 1; }, kLong));
  const auto stopped = std::async(std::launch::async, [&] { watch.Stop(); });
  EXPECT_EQ(stopped.wait_for(kLong), std::future_status::ready);
  EXPECT_EQ(asked, 1);
}

// Stop, called while a question is under way, returns only once it has its
// answer: the thread is joined, nothing runs on after the tray has gone.
TEST(StatusWatch, StopWaitsForTheQuestionUnderWay) {
  std::promise<void> asking;
  std::atomic<bool> asked_once{false}, stop_called{false}, in_fetch{false};
  StatusWatch watch(
      [&] {
        in_fetch = true;
        if (!asked_once.exchange(true)) {
          asking.set_value();
          support::WaitUntil([&] { return stop_called.load(); }, kLong);
        }
        in_fetch = false;
        return std::optional<std::string>("late");
      },
      [] {}, [] {}, 1ms);
  asking.get_future().wait();
  stop_called = true;
  watch.Stop();
  EXPECT_FALSE(in_fetch);
}

}  // namespace
}  // namespace tray
