#include "keeper/alert/alert_monitor.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

class RecordingNotifier : public AlertNotifier {
 public:
  void Notify(const AlertNotice& notice) override { notices.push_back(notice); }
  std::vector<AlertNotice> notices;
};

class AlertMonitorTest : public testing::Test {
 protected:
  void SetUp() override { store_.emplace(ReadingStore::OpenForKeeping(Db())); }
  std::string Db() const { return dir_ + "/readings.sqlite3"; }

  // Stores the readings as the poller does, then tells the monitor of them.
  void Poll(AlertMonitor& monitor, const std::vector<Reading>& readings) {
    PollResult result;
    result.outcome = PollOutcome::kOk;
    result.status = 0;
    result.fresh = store_->Keep(readings).fresh;
    monitor.OnPoll(result);
  }

  support::TempDir temp_;
  const std::string dir_ = temp_.path();
  std::optional<ReadingStore> store_;
  RecordingNotifier notifier_;
};

Reading At(const std::string& serial, std::int64_t hour, double value) {
  return Reading{serial, hour % 128, 1765530000 + 3600 * hour, std::to_string(value), value, 60};
}

TEST_F(AlertMonitorTest, TellsEachStartAndEndOnceAndKnowsWhichSerialIsOn) {
  AlertMonitor monitor({0.5, std::nullopt}, Db(), "", {&notifier_});
  Poll(monitor, {At("a", 0, 0.1), At("a", 1, 0.6), At("b", 1, 0.2)});
  EXPECT_TRUE(monitor.Active("a"));
  EXPECT_FALSE(monitor.Active("b"));
  EXPECT_FALSE(monitor.Active("unknown"));
  // The same log again: nothing is new, nothing is told.
  Poll(monitor, {At("a", 0, 0.1), At("a", 1, 0.6), At("b", 1, 0.2)});
  Poll(monitor, {At("a", 2, 0.7), At("a", 3, 0.3), At("b", 2, 0.9)});
  EXPECT_FALSE(monitor.Active("a"));
  EXPECT_TRUE(monitor.Active("b"));
  ASSERT_EQ(notifier_.notices.size(), 3u);
  EXPECT_EQ(notifier_.notices[0].summary, "Radiation alert: a");
  EXPECT_EQ(notifier_.notices[1].summary, "Radiation alert over: a");
  EXPECT_EQ(notifier_.notices[2].summary, "Radiation alert: b");
  const auto states = monitor.States();
  EXPECT_EQ(states.at("a").started, 1u);
  EXPECT_FALSE(states.at("a").active);
  EXPECT_EQ(states.at("b").started, 1u);
  EXPECT_TRUE(states.at("b").active);
}

// However many episodes one poll's readings hold, each serial gets one notice
// for them, and every start and end its log line.
TEST_F(AlertMonitorTest, OnePollGivesEachSerialOneNotice) {
  AlertMonitor monitor({0.5, std::nullopt}, Db(), "", {&notifier_});
  testing::internal::CaptureStderr();
  Poll(monitor, {At("a", 0, 0.6), At("a", 1, 0.1), At("a", 2, 0.7), At("a", 3, 0.2),
                 At("b", 0, 0.1), At("b", 1, 0.9), At("c", 0, 0.1)});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_EQ(notifier_.notices.size(), 2u);
  EXPECT_EQ(notifier_.notices[0].serial, "a");
  EXPECT_EQ(notifier_.notices[0].summary, "Radiation alert over: a");
  // The same notices stay posted, for those that show their own notifications.
  const std::vector<PostedNotice> posted = monitor.Notices();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].notice.summary, notifier_.notices[0].summary);
  EXPECT_EQ(posted[0].notice.body, notifier_.notices[0].body);
  EXPECT_EQ(posted[1].notice.summary, notifier_.notices[1].summary);
  EXPECT_NE(notifier_.notices[0].body.find("2 episodes above 0.5"), std::string::npos)
      << notifier_.notices[0].body;
  EXPECT_EQ(notifier_.notices[1].serial, "b");
  EXPECT_EQ(notifier_.notices[1].summary, "Radiation alert: b");
  EXPECT_EQ(monitor.States().at("a").started, 2u);
  EXPECT_EQ(notifier_.notices[0].body.find("While the keeper was away: 2 episodes"),
            notifier_.notices[0].body.find('\n') + 1)
      << notifier_.notices[0].body;
  // Episodes that come and go between two polls of a running keeper are not
  // from a time it was away.
  Poll(monitor, {At("a", 4, 0.8), At("a", 5, 0.1), At("a", 6, 0.9)});
  ASSERT_EQ(notifier_.notices.size(), 3u);
  EXPECT_EQ(notifier_.notices[2].summary, "Radiation alert: a");
  ASSERT_EQ(monitor.Notices().size(), 2u);
  EXPECT_EQ(monitor.Notices()[1].notice.body, notifier_.notices[2].body);
  EXPECT_NE(monitor.Notices()[1].id, posted[0].id);
  EXPECT_NE(notifier_.notices[2].body.find("\nSince the last poll: 1 episode above 0.5"),
            std::string::npos)
      << notifier_.notices[2].body;
  std::size_t lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 5u) << log;  // a: two starts, two ends; b: one start
}

TEST_F(AlertMonitorTest, TheRiseIsAgainstTheMeanOfTheDayBeforeEachReading) {
  AlertMonitor monitor({std::nullopt, 3}, Db(), "", {&notifier_});
  // A day of 0.1 (hours 0..23), then 0.35 at hour 24: more than 3 × 0.1.
  std::vector<Reading> day;
  for (int hour = 0; hour < 24; ++hour) day.push_back(At("a", hour, 0.1));
  Poll(monitor, day);
  EXPECT_TRUE(notifier_.notices.empty());
  Poll(monitor, {At("a", 24, 0.35)});
  EXPECT_TRUE(monitor.Active("a"));
  // Hour 25: the mean of hours 1..24 is (23 × 0.1 + 0.35) / 24 = 0.110417; 0.32 is below 3 ×.
  Poll(monitor, {At("a", 25, 0.32)});
  EXPECT_FALSE(monitor.Active("a"));
  ASSERT_EQ(notifier_.notices.size(), 2u);
  EXPECT_NE(notifier_.notices[0].body.find("(0.1)"), std::string::npos)
      << notifier_.notices[0].body;
}

// A keeper that stopped during an episode: the next keeper goes on with it
// instead of starting a second one.
TEST_F(AlertMonitorTest, AnEpisodeOnAtTheNewestKeptReadingGoesOn) {
  store_->Keep({At("a", 0, 0.1), At("a", 1, 0.9), At("b", 0, 0.9), At("b", 1, 0.2)});
  AlertMonitor monitor({0.5, std::nullopt}, Db(), "", {&notifier_});
  EXPECT_TRUE(monitor.Active("a"));
  EXPECT_FALSE(monitor.Active("b"));
  Poll(monitor, {At("a", 2, 0.8), At("b", 2, 0.3)});
  EXPECT_TRUE(notifier_.notices.empty());
  Poll(monitor, {At("a", 3, 0.2)});
  ASSERT_EQ(notifier_.notices.size(), 1u);
  EXPECT_EQ(notifier_.notices[0].summary, "Radiation alert over: a");
  EXPECT_EQ(monitor.States().at("a").started, 0u);  // started before this keeper
}

TEST_F(AlertMonitorTest, ARiseOnAtTheNewestKeptReadingGoesOn) {
  std::vector<Reading> kept;
  for (int hour = 0; hour < 24; ++hour) kept.push_back(At("a", hour, 0.1));
  kept.push_back(At("a", 24, 0.5));
  store_->Keep(kept);
  AlertMonitor monitor({std::nullopt, 3}, Db(), "", {&notifier_});
  EXPECT_TRUE(monitor.Active("a"));
}

TEST_F(AlertMonitorTest, WithoutThresholdsItTellsNothing) {
  AlertMonitor monitor({}, Db(), "", {&notifier_});
  Poll(monitor, {At("a", 0, 1e6)});
  EXPECT_FALSE(monitor.Active("a"));
  EXPECT_TRUE(notifier_.notices.empty());
  EXPECT_TRUE(monitor.Notices().empty());
}

}  // namespace
}  // namespace keeper
