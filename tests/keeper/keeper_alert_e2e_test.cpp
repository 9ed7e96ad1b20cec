// The real keeper's alerts, status, metrics and poll schedule against a stub service.
#include <gtest/gtest.h>
#include <signal.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "tests/keeper/alert/notification_server.h"
#include "tests/keeper/keeper_harness.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr char kSerial[] = "0123456789abcd";
constexpr long long kFirstTime = 1765530000;

// Hourly readings with these radiation texts, the first at kFirstTime.
std::vector<Point> Hourly(const std::vector<std::string>& radiation, int first = 0) {
  std::vector<Point> points;
  for (std::size_t i = 0; i < radiation.size(); ++i) {
    const long long n = first + static_cast<long long>(i);
    points.push_back(
        {std::to_string(n % 128), std::to_string(kFirstTime + 3600 * n), radiation[i], "60"});
  }
  return points;
}

nlohmann::json Status(unsigned short port) {
  const HttpReply reply = Request(port, "GET", "/api/status");
  EXPECT_EQ(reply.status, 200) << reply.head;
  EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
  return nlohmann::json::parse(reply.body, nullptr, false);
}

std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The line of a metric with its labels, e.g. "dosimeter_alert_active{serial=\"x\"} 1".
std::string MetricLine(unsigned short port, const std::string& name_and_labels) {
  const std::string text = Request(port, "GET", "/metrics").body;
  const std::size_t at = text.find("\n" + name_and_labels + " ");
  if (at == std::string::npos) return "";
  return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
}

class KeeperAlertE2eTest : public testing::Test {
 protected:
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }

  TempDir dir_;
  StubService service_;
};

TEST_F(KeeperAlertE2eTest, StatusNamesTheOptionsTheLastPollAndEachDevice) {
  service_.SetBody(ReadoutBody(kSerial, Hourly({"0.12", "0.25"})));
  KeeperProcess keeper(Db(), service_.address(),
                       {"--unit", "\u03bcSv/h", "--alert-above", "0.5", "--alert-rise", "3"},
                       {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  const nlohmann::json status = Status(keeper.port());
  EXPECT_EQ(status["Unit"], "\xce\xbcSv/h");
  EXPECT_EQ(status["AlertAbove"], 0.5);
  EXPECT_EQ(status["AlertRise"], 3.0);
  EXPECT_EQ(status["LastPoll"]["Outcome"], "ok");
  EXPECT_EQ(status["LastPoll"]["Status"], 0);
  EXPECT_GT(status["LastPoll"]["At"].get<long long>(), kFirstTime);
  nlohmann::json device = status["Devices"][0];
  device.erase("age_seconds");  // by the clock: below
  EXPECT_EQ(device, nlohmann::json::parse(R"({"serial":"0123456789abcd",
      "time":1765533600,"radiation":0.25,"period":60,"alert":false,"stale":true,
      "stale_reason":"the dosimeter has logged nothing new"})"));
  // A poll that gets no readout is the last one now; the device stays as kept.
  service_.SetBody("<html>");
  PollNow(keeper.port());
  const nlohmann::json after = Status(keeper.port());
  EXPECT_EQ(after["LastPoll"]["Outcome"], "not a readout");
  EXPECT_EQ(after["LastPoll"]["Status"], -1);
  EXPECT_EQ(after["Devices"].size(), 1u);
  EXPECT_EQ(after["Devices"][0]["stale_reason"], "the service's answer is not a readout");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// A reading 12 minutes old of an hourly log is current; once the service stops
// answering it is stale, and the status says why.
TEST_F(KeeperAlertE2eTest, TheStatusTellsEachReadingsAgeAndWhenItIsStale) {
  const long long now = static_cast<long long>(std::time(nullptr));
  const long long taken = now - 12 * 60;
  service_.SetBody(ReadoutBody(kSerial, {{"1", std::to_string(taken - 3600), "0.5", "60"},
                                         {"2", std::to_string(taken), "0.91", "60"}}));
  KeeperProcess keeper(Db(), service_.address(), {"--unit", "\u03bcSv/h"});
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  const nlohmann::json fresh = Status(keeper.port())["Devices"][0];
  const long long age = fresh["age_seconds"].get<long long>();
  const long long elapsed = static_cast<long long>(std::time(nullptr)) - taken;
  EXPECT_GE(age, 12 * 60);
  EXPECT_LE(age, elapsed);
  EXPECT_EQ(fresh["stale"], false);
  EXPECT_TRUE(fresh["stale_reason"].is_null());

  service_.Pause();
  PollNow(keeper.port());
  const nlohmann::json stale = Status(keeper.port())["Devices"][0];
  EXPECT_EQ(stale["stale"], true);
  EXPECT_EQ(stale["stale_reason"], "the service is not answering");
  EXPECT_EQ(stale["radiation"], 0.91);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperAlertE2eTest, WithoutOptionsNothingIsClaimed) {
  KeeperProcess keeper(Db(), service_.address());
  const nlohmann::json status = Status(keeper.port());
  EXPECT_TRUE(status["Unit"].is_null());
  EXPECT_TRUE(status["AlertAbove"].is_null());
  EXPECT_TRUE(status["AlertRise"].is_null());
  EXPECT_EQ(status["Devices"], nlohmann::json::array());
  EXPECT_EQ(status["Notices"], nlohmann::json::array());
  // Without alerts, no word of notifications.
  EXPECT_EQ(keeper.process().Stderr().find("notification"), std::string::npos);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// Two episodes: each gives exactly one start and one end, as a log line, the
// metrics and the status; the desktop gets one notification per poll.
TEST_F(KeeperAlertE2eTest, EachEpisodeStartsAndEndsOnce) {
  PrivateSessionBus bus;
  NotificationServer notifications(bus.address());
  std::vector<std::string> log = {"0.12", "0.2"};
  service_.SetBody(ReadoutBody(kSerial, Hourly(log)));
  KeeperProcess keeper(Db(), service_.address(), {"--alert-above", "0.5", "--unit", "mR/h"},
                       {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  const auto poll_with = [&](const std::vector<std::string>& more) {
    log.insert(log.end(), more.begin(), more.end());
    service_.SetBody(ReadoutBody(kSerial, Hourly(log)));
    ASSERT_EQ(PollNow(keeper.port()).status, 200);
  };
  poll_with({});
  EXPECT_TRUE(notifications.Calls().empty());
  EXPECT_EQ(MetricLine(keeper.port(), "dosimeter_alert_active{serial=\"0123456789abcd\"}"),
            "dosimeter_alert_active{serial=\"0123456789abcd\"} 0");

  // Notifications are sent before the poll is answered: no waiting needed.
  poll_with({"0.7", "0.9"});
  EXPECT_EQ(notifications.Calls().size(), 1u);
  EXPECT_EQ(Status(keeper.port())["Devices"][0]["alert"], true);
  EXPECT_EQ(MetricLine(keeper.port(), "dosimeter_alert_active{serial=\"0123456789abcd\"}"),
            "dosimeter_alert_active{serial=\"0123456789abcd\"} 1");
  poll_with({"0.6"});                // still on
  poll_with({"0.3", "0.8", "0.4"});  // ends, a second starts and ends in one poll: one notice
  poll_with({"0.1"});
  poll_with({"0.1"});

  const std::vector<NotifyCall> calls = notifications.Calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].summary, "Radiation alert: 0123456789abcd");
  // The third hourly reading, 2025-12-12 11:00 UTC, started it.
  EXPECT_EQ(calls[0].body, "0.7 mR/h at 2025-12-12 11:00 UTC, above 0.5 mR/h");
  EXPECT_EQ(calls[1].summary, "Radiation alert over: 0123456789abcd");
  EXPECT_EQ(calls[1].body,
            "0.4 mR/h at 2025-12-12 16:00 UTC, back below the alert threshold\n"
            "Since the last poll: 1 episode above 0.5 mR/h, the highest 0.8 mR/h at "
            "2025-12-12 15:00 UTC.");
  EXPECT_EQ(calls[1].replaces_id, 1u);  // the end takes the start's place on screen
  // The status holds the same newest notice, for a tray that shows its own.
  const nlohmann::json notices = Status(keeper.port())["Notices"];
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["serial"], kSerial);
  EXPECT_EQ(notices[0]["alert"], false);
  EXPECT_EQ(notices[0]["summary"], calls[1].summary);
  EXPECT_EQ(notices[0]["body"], calls[1].body);
  EXPECT_EQ(Status(keeper.port())["Devices"][0]["alert"], false);
  EXPECT_EQ(MetricLine(keeper.port(), "dosebridge_keeper_alerts_total{serial=\"0123456789abcd\"}"),
            "dosebridge_keeper_alerts_total{serial=\"0123456789abcd\"} 2");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  const std::string err = keeper.process().Stderr();
  EXPECT_EQ(Occurrences(err, "Radiation alert: 0123456789abcd: "), 2u) << err;
  EXPECT_EQ(Occurrences(err, "Radiation alert over: 0123456789abcd: "), 2u) << err;
  EXPECT_EQ(Occurrences(err, "notification"), 0u) << err;
}

// A fresh keeper reading a long log that flaps around the threshold: every
// episode gets its log line, the desktop one notification.
TEST_F(KeeperAlertE2eTest, AFirstPollOfAFlappingLogNotifiesOnce) {
  PrivateSessionBus bus;
  NotificationServer notifications(bus.address());
  // 180 hourly readings, every fourth above 0.15: 45 episodes, 90 crossings;
  // the last reading is above too, so the 45th is still on.
  std::vector<std::string> log;
  for (int i = 0; i < 180; ++i) log.push_back(i % 4 == 3 ? "0.19" : "0.12");
  log[179] = "0.31";  // starts the one still on
  log[175] = "0.27";  // the highest of those that are over
  service_.SetBody(ReadoutBody(kSerial, Hourly(log)));
  KeeperProcess keeper(Db(), service_.address(), {"--alert-above", "0.15", "--unit", "mR/h"},
                       {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=" + bus.address()});
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  const std::vector<NotifyCall> calls = notifications.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].summary, "Radiation alert: 0123456789abcd");
  EXPECT_EQ(calls[0].body,
            "0.31 mR/h at 2025-12-19 20:00 UTC, above 0.15 mR/h\n"
            "While the keeper was away: 44 episodes above 0.15 mR/h, the highest 0.27 mR/h at "
            "2025-12-19 16:00 UTC.");
  // The status posts that one notice, under one id that a second poll keeps.
  const nlohmann::json notices = Status(keeper.port())["Notices"];
  ASSERT_EQ(notices.size(), 1u) << notices;
  EXPECT_EQ(notices[0]["alert"], true);
  EXPECT_EQ(notices[0]["summary"], calls[0].summary);
  EXPECT_EQ(notices[0]["body"], calls[0].body);
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(Status(keeper.port())["Notices"], notices);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  const std::string err = keeper.process().Stderr();
  EXPECT_EQ(Occurrences(err, "Radiation alert: 0123456789abcd: "), 45u) << err;
  EXPECT_EQ(Occurrences(err, "Radiation alert over: 0123456789abcd: "), 44u) << err;
}

TEST_F(KeeperAlertE2eTest, WithoutASessionBusAlertsGoOnInTheLog) {
  TempDir nowhere;
  service_.SetBody(ReadoutBody(kSerial, Hourly({"0.1"})));
  KeeperProcess keeper(
      Db(), service_.address(), {"--alert-above", "0.5"},
      {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + nowhere.path() + "/bus"});
  PollNow(keeper.port());
  service_.SetBody(ReadoutBody(kSerial, Hourly({"0.1", "0.9"})));
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(Status(keeper.port())["Devices"][0]["alert"], true);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  const std::string err = keeper.process().Stderr();
  EXPECT_EQ(Occurrences(err, "no session bus"), 1u) << err;
  EXPECT_EQ(Occurrences(err, "Radiation alert: 0123456789abcd: "), 1u) << err;
}

// A serial and a --unit with a line feed and ESC: each log line stays one
// line, and nothing reaches the terminal raw.
TEST_F(KeeperAlertE2eTest, ControlCharactersReachTheLogEscaped) {
  TempDir nowhere;
  const std::string serial = "ab\\u001b[31mcd";  // JSON for "ab", ESC, "[31mcd"
  service_.SetBody(ReadoutBody(serial, Hourly({"0.1"})));
  KeeperProcess keeper(
      Db(), service_.address(), {"--alert-above", "0.5", "--unit", "mR/h\nfake line\x1b[2J"},
      {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=" + nowhere.path() + "/bus"});
  PollNow(keeper.port());
  service_.SetBody(ReadoutBody(serial, Hourly({"0.1", "0.9"})));
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  const std::string err = keeper.process().Stderr();
  EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
  EXPECT_EQ(err.find("\nfake line"), std::string::npos) << err;
  EXPECT_EQ(Occurrences(err, "Radiation alert: ab\\x1b[31mcd: "), 1u) << err;
  EXPECT_NE(err.find("mR/h\\nfake line\\x1b[2J"), std::string::npos) << err;
}

// The first poll knows the period but not yet the phase: the next comes half a
// period and a 20 s margin later; with no readings, 5 minutes; after a failure, 1.
TEST_F(KeeperAlertE2eTest, TheScheduleFollowsTheLoggingPeriod) {
  struct Case {
    std::string body;
    const char* line;
  };
  const Case cases[] = {
      {ReadoutBody(kSerial, Hourly({"0.1", "0.1"})), "polls succeed; next poll in 1820s\n"},
      {ReadoutBody(kSerial, {{"1", "1765530000", "0.1", "10"}}),
       "polls succeed; next poll in 320s\n"},
      {ReadoutBody(kSerial, {}), "polls succeed; next poll in 5m\n"},
      {"<html>", "the service's answer is not a readout; next poll in 1m\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    service_.SetBody(c.body);
    KeeperProcess keeper(dir.path() + "/readings.sqlite3", service_.address());
    PollNow(keeper.port());  // answered after the first poll's line is written
    EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
    EXPECT_NE(keeper.process().Stderr().find(c.line), std::string::npos)
        << keeper.process().Stderr();
  }
}

}  // namespace
}  // namespace keeper_test
