// The poller's rules with a scripted service in place of the real one: no
// child processes, no sockets.
#include "keeper/poll/poller.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>

#include "tests/support/gate.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace keeper {
namespace {

using namespace std::chrono_literals;

constexpr char kSerial[] = "0123456789abcd";
constexpr std::int64_t kFirstTime = 1396440000;
// A bound on each wait: a poll of a full log takes long under ThreadSanitizer.
constexpr auto kLimit = 60s;

// A readout as the service writes it, of `count` hourly points from `first`.
ServiceAnswer Readout(int first, int count, const std::string& status = "0") {
  nlohmann::json points = nlohmann::json::array();
  for (int i = first; i < first + count; ++i) {
    points.push_back({{"id", std::to_string(i % 128)},
                      {"time", std::to_string(kFirstTime + 3600 * i)},
                      {"radiation", "0.12"},
                      {"period", "60"}});
  }
  nlohmann::json document = {{"DeviceInfo", {{"Model", "1212"}, {"SerialNumber", kSerial}}},
                             {"Status", status}};
  if (count > 0) document["RadiationPoints"] = points;
  return {"k(" + document.dump() + ");", ""};
}

// Answers what it was last told to; holds each fetch while held.
class ScriptedSource : public ReadoutSource {
 public:
  void SetAnswer(ServiceAnswer answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = std::move(answer);
  }
  void Hold(bool hold) { gate_.Hold(hold); }
  int fetches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return fetches_;
  }
  bool fetching() const { return gate_.waiting(); }

  ServiceAnswer FetchReadout() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++fetches_;
    }
    if (!gate_.Pass()) return {"", "stopped"};
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_;
  }
  void Cancel() override { gate_.Cancel(); }

 private:
  support::Gate gate_;
  mutable std::mutex mutex_;
  ServiceAnswer answer_;
  int fetches_ = 0;
};

class PollerTest : public testing::Test {
 protected:
  std::string Db() const { return dir_.path() + "/keep/readings.sqlite3"; }

  // Polls at start with `first` as the answer, and on request only after that.
  void Start(ServiceAnswer first) {
    auto source = std::make_unique<ScriptedSource>();
    source_ = source.get();
    source_->SetAnswer(std::move(first));
    poller_ = std::make_unique<Poller>(std::move(source), Db(), nullptr, std::chrono::hours(24));
    poller_->Start();
    ASSERT_TRUE(support::WaitUntil([&] { return Polls() == 1; }, kLimit));
  }

  int Polls() const {
    const PollCounters counters = poller_->Counters();
    int polls = 0;
    for (const auto& [status, count] : counters.polls_by_status) polls += count;
    return polls;
  }

  // Asks for a poll; the future holds what that poll found.
  std::future<PollResult> Request() {
    auto promise = std::make_shared<std::promise<PollResult>>();
    poller_->RequestPoll([promise](const PollResult& result) { promise->set_value(result); });
    return promise->get_future();
  }

  PollResult Poll(ServiceAnswer answer) {
    source_->SetAnswer(std::move(answer));
    std::future<PollResult> result = Request();
    EXPECT_EQ(result.wait_for(kLimit), std::future_status::ready);
    return result.get();
  }

  // Makes the database's folder unusable (a file in its place), or usable again.
  void BlockFolder(bool blocked) {
    const std::string folder = dir_.path() + "/keep";
    if (blocked) {
      std::ofstream(folder) << "not a folder";
    } else if (std::filesystem::is_regular_file(folder)) {
      std::filesystem::remove(folder);
    }
  }

  support::TempDir dir_;
  ScriptedSource* source_ = nullptr;  // owned by the poller
  std::unique_ptr<Poller> poller_;
};

struct OutcomeCase {
  const char* name;
  ServiceAnswer answer;
  bool store_blocked;
  PollOutcome outcome;
  int status;
  int stored;
  std::optional<std::int64_t> kept;  // none: no serial, or nothing to read
  bool store_error;
};

TEST_F(PollerTest, EachAnswerHasItsOutcome) {
  ServiceAnswer timed_out{"", "timed out", true};
  const OutcomeCase cases[] = {
      // The readings of the first poll and of this one are held.
      {"store failed", Readout(0, 3), true, PollOutcome::kStoreFailed, 0, 0, {}, true},
      {"store works again", Readout(0, 0, "3"), false, PollOutcome::kOk, 3, 3, 3, false},
      {"nothing new", Readout(0, 3), false, PollOutcome::kOk, 0, 0, 3, false},
      {"one new point", Readout(0, 4), false, PollOutcome::kOk, 0, 1, 4, false},
      {"empty log", Readout(0, 0, "3"), false, PollOutcome::kOk, 3, 0, 4, false},
      {"no answer", {"", "connect: refused"}, false, PollOutcome::kNoAnswer, -1, 0, {}, false},
      {"timed out", timed_out, false, PollOutcome::kNoAnswer, -1, 0, {}, false},
      {"not a readout", {"<html></html>", ""}, false, PollOutcome::kNotAReadout, -1, 0, {}, false},
      {"device failure", Readout(0, 0, "5"), false, PollOutcome::kDeviceStatus, 5, 0, 4, false},
      {"no device",
       {"k({\"Status\":\"6\"});", ""},
       false,
       PollOutcome::kDeviceStatus,
       6,
       0,
       {},
       false},
  };
  BlockFolder(true);
  Start(Readout(0, 2));
  for (const OutcomeCase& c : cases) {
    BlockFolder(c.store_blocked);
    const PollResult result = Poll(c.answer);
    EXPECT_EQ(result.outcome, c.outcome) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.stored, c.stored) << c.name;
    EXPECT_EQ(result.kept, c.kept) << c.name;
    EXPECT_EQ(result.store_error.empty(), !c.store_error) << c.name << ": " << result.store_error;
  }
}

TEST_F(PollerTest, ATimedOutPollIsRetriedWithinAMinuteAndOtherFailuresLater) {
  Start(Readout(0, 1));
  EXPECT_LE(Poll({"", "timed out", true}).next_poll, 60s);
  EXPECT_GT(Poll({"", "connect: refused"}).next_poll, 60s);
  EXPECT_GT(Poll(Readout(0, 1)).next_poll, 60s);
}

TEST_F(PollerTest, RequestsDuringAPollShareItAndLaterOnesGetTheirOwn) {
  Start(Readout(0, 1));
  source_->Hold(true);
  std::future<PollResult> first = Request();
  ASSERT_TRUE(support::WaitUntil([&] { return source_->fetching(); }, kLimit));
  // Asked while the fetch is under way: they join it.
  source_->SetAnswer(Readout(0, 2));
  std::vector<std::future<PollResult>> joined;
  for (int i = 0; i < 5; ++i) joined.push_back(Request());
  source_->Hold(false);
  EXPECT_EQ(first.get().stored, 1);
  for (auto& result : joined) EXPECT_EQ(result.get().stored, 1);
  EXPECT_EQ(source_->fetches(), 2);
  // Asked after it: a poll of its own.
  EXPECT_EQ(Poll(Readout(0, 3)).stored, 1);
  EXPECT_EQ(source_->fetches(), 3);
}

// Holds each poll's report to it while held.
class HeldListener : public PollListener {
 public:
  void Hold(bool hold) { gate_.Hold(hold); }
  bool reporting() const { return gate_.waiting(); }
  void OnPoll(const PollResult&) override { gate_.Pass(); }

 private:
  support::Gate gate_;
};

TEST_F(PollerTest, ARequestAfterThePollReadTheServiceGetsAPollOfItsOwn) {
  HeldListener listener;
  auto source = std::make_unique<ScriptedSource>();
  source_ = source.get();
  source_->SetAnswer(Readout(0, 1));
  poller_ = std::make_unique<Poller>(std::move(source), Db(), nullptr, std::chrono::hours(24));
  poller_->AddListener(&listener);
  listener.Hold(true);
  poller_->Start();
  // The start's poll has read the service and is being reported.
  ASSERT_TRUE(support::WaitUntil([&] { return listener.reporting(); }, kLimit));
  source_->SetAnswer(Readout(0, 2));
  std::future<PollResult> later = Request();
  listener.Hold(false);
  ASSERT_EQ(later.wait_for(kLimit), std::future_status::ready);
  const PollResult result = later.get();
  EXPECT_EQ(result.stored, 1);
  EXPECT_EQ(result.kept, 2);
  EXPECT_EQ(source_->fetches(), 2);
  poller_.reset();  // before the listener goes
}

TEST_F(PollerTest, HeldReadingsAreKeptOnceEachUpToTheCapAndStoredWhenTheDatabaseWorks) {
  constexpr int kOldest = 100;  // beyond the cap: these go
  const int cap = static_cast<int>(kMaxPendingReadings);
  BlockFolder(true);
  Start(Readout(0, kOldest));
  EXPECT_EQ(Poll(Readout(kOldest, cap)).outcome, PollOutcome::kStoreFailed);
  // The same readings again are held once.
  EXPECT_EQ(Poll(Readout(kOldest, cap)).outcome, PollOutcome::kStoreFailed);
  BlockFolder(false);
  const PollResult stored = Poll(Readout(0, 0, "3"));
  EXPECT_EQ(stored.outcome, PollOutcome::kOk) << stored.store_error;
  EXPECT_EQ(stored.stored, 18000);
  EXPECT_EQ(stored.kept, 18000);
  ASSERT_FALSE(stored.fresh.empty());
  EXPECT_EQ(stored.fresh.front().time, kFirstTime + 3600 * kOldest);
  EXPECT_EQ(stored.fresh.back().time, kFirstTime + 3600 * (kOldest + cap - 1));
}

}  // namespace
}  // namespace keeper
