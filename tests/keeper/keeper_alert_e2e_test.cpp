// The real keeper's alerts, status and metrics against a stub service.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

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
  EXPECT_EQ(status["Devices"], nlohmann::json::parse(R"([{"serial":"0123456789abcd",
      "time":1765533600,"radiation":0.25,"period":60,"alert":false}])"));
  // A poll that gets no readout is the last one now; the device stays as kept.
  service_.SetBody("<html>");
  PollNow(keeper.port());
  const nlohmann::json after = Status(keeper.port());
  EXPECT_EQ(after["LastPoll"]["Outcome"], "not a readout");
  EXPECT_EQ(after["LastPoll"]["Status"], -1);
  EXPECT_EQ(after["Devices"].size(), 1u);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperAlertE2eTest, WithoutOptionsNothingIsClaimed) {
  KeeperProcess keeper(Db(), service_.address());
  const nlohmann::json status = Status(keeper.port());
  EXPECT_TRUE(status["Unit"].is_null());
  EXPECT_TRUE(status["AlertAbove"].is_null());
  EXPECT_TRUE(status["AlertRise"].is_null());
  EXPECT_EQ(status["Devices"], nlohmann::json::array());
  // Without alerts, no word of notifications.
  EXPECT_EQ(keeper.process().Stderr().find("notification"), std::string::npos);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace keeper_test
