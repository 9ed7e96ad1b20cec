// The real keeper beside the real service with the simulated dosimeter and a
// real MQTT broker: what Home Assistant hears of a dosimeter that is
// unplugged, a service that stops, and another dosimeter in its place. The
// service's port is fixed, so these tests hold port 5000's lock.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "tests/keeper/keeper_harness.h"
#include "tests/keeper/mqtt_test_broker.h"
#include "tests/support/service_process.h"

namespace keeper_test {
namespace {

using support::ServiceOptions;
using support::ServiceProcess;

using namespace std::chrono_literals;

constexpr char kService[] = "localhost:5000";
constexpr auto kPollLimit = 30s;
constexpr char kAvailabilityTopic[] = "dosebridge/0123456789abcd/availability";
constexpr char kOtherAvailabilityTopic[] = "dosebridge/11223344556677/availability";

class KeeperMqttServiceTest : public testing::Test {
 protected:
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }
  static std::string PollStatus(unsigned short port) {
    const nlohmann::json reply = nlohmann::json::parse(PollNow(port).body, nullptr, false);
    return reply.is_object() ? reply.value("Status", "") : "";
  }
  // A request may join a poll still under way, of the service as it was:
  // ask until one answers `status`.
  static bool PollsWith(unsigned short port, const std::string& status) {
    return WaitUntil([&] { return PollStatus(port) == status; }, kPollLimit);
  }
  // The message after the first `seen` ones on `topic`, once it has come.
  static std::string Next(TestSubscriber& subscriber, const std::string& topic, std::size_t seen) {
    if (!subscriber.WaitForCount(topic, seen + 1)) return "<nothing>";
    return subscriber.HeardOn(topic)[seen].payload;
  }

  TempDir dir_;
};

TEST_F(KeeperMqttServiceTest, TheDosimetersAvailabilityFollowsEachPoll) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  TestSubscriber live(broker.port());
  auto service = std::make_unique<ServiceProcess>(ServiceOptions{"log 4\n"});
  KeeperProcess keeper(
      Db(), kService,
      {"--mqtt", "mqtt://127.0.0.1:" + std::to_string(broker.port()), "--mqtt-node-id", "attic"});
  EXPECT_EQ(Next(live, kAvailabilityTopic, 0), "online");

  // Unplugged: the service answers that it finds no device.
  service->RewriteSimConfig("present 0\n");
  EXPECT_TRUE(PollsWith(keeper.port(), "6"));
  EXPECT_EQ(Next(live, kAvailabilityTopic, 1), "offline");
  service->RewriteSimConfig("log 4\n");
  EXPECT_TRUE(PollsWith(keeper.port(), "0"));
  EXPECT_EQ(Next(live, kAvailabilityTopic, 2), "online");

  // The service stopped, then started again.
  EXPECT_EQ(service->Stop(SIGTERM), 0);
  service.reset();
  EXPECT_TRUE(PollsWith(keeper.port(), "-1"));
  EXPECT_EQ(Next(live, kAvailabilityTopic, 3), "offline");
  service = std::make_unique<ServiceProcess>(ServiceOptions{"log 4\n"});
  EXPECT_TRUE(PollsWith(keeper.port(), "0"));
  EXPECT_EQ(Next(live, kAvailabilityTopic, 4), "online");

  // Another dosimeter in its place: the first is no longer there.
  service->RewriteSimConfig("serial 11 22 33 44 55 66 77\nlog 3\n");
  EXPECT_TRUE(PollsWith(keeper.port(), "0"));
  EXPECT_EQ(Next(live, kAvailabilityTopic, 5), "offline");
  EXPECT_EQ(Next(live, kOtherAvailabilityTopic, 0), "online");

  // Each change said once, retained for whoever comes later.
  ASSERT_TRUE(live.Sync());
  EXPECT_EQ(live.HeardOn(kAvailabilityTopic).size(), 6u);
  TestSubscriber late(broker.port());
  EXPECT_TRUE(late.WaitFor(kAvailabilityTopic, "offline").retained);
  EXPECT_TRUE(late.WaitFor(kOtherAvailabilityTopic, "online").retained);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_EQ(service->Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace keeper_test
