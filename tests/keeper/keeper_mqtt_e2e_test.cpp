// The real keeper against a stub service and a real MQTT broker, both on
// ephemeral ports: what Home Assistant would find on the broker.
#include <gtest/gtest.h>
#include <signal.h>

#include "tests/keeper/keeper_harness.h"
#include "tests/keeper/mqtt_test_broker.h"
#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr char kSerial[] = "0123456789abcd";
constexpr char kStateTopic[] = "dosebridge/0123456789abcd/state";
constexpr char kStatusTopic[] = "dosebridge/status";
constexpr char kRadiationTopic[] =
    "homeassistant/sensor/dosebridge_0123456789abcd/radiation/config";
constexpr char kAlertTopic[] = "homeassistant/binary_sensor/dosebridge_0123456789abcd/alert/config";
constexpr char kLastReadingTopic[] =
    "homeassistant/sensor/dosebridge_0123456789abcd/last_reading/config";
constexpr auto kLogLimit = 30s;

const std::string kDevice =
    R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
    R"("model":"1212","sw_version":")" DOSEBRIDGE_VERSION
    R"("},"availability_topic":"dosebridge/status")";

// Two readings an hour apart; the newest (id 5) at 2026-12-12 10:00 UTC.
std::vector<Point> TwoReadings() {
  return {{"4", "1797066000", "0.13", "60"}, {"5", "1797069600", "0.1200000000000000", "60"}};
}

class KeeperMqttE2eTest : public testing::Test {
 protected:
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }
  std::string Count() const { return QueryOne(Db(), "SELECT count(*) FROM readings"); }
  // Waits until the first poll has stored what the stub shows.
  std::string WaitForCount(const std::string& count) const {
    WaitUntil([&] { return Count() == count; }, kLogLimit);
    return Count();
  }
  std::vector<std::string> MqttOptions(unsigned short port, const std::string& user = "") const {
    return {"--mqtt",
            "mqtt://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port)};
  }
  std::string PasswordFile(const std::string& password) {
    const std::string path = dir_.path() + "/mqtt-password";
    WriteFile(path, password + "\n");
    return path;
  }
  // Waits until the keeper's log holds `text` `times` times; how often it does then.
  static int WaitForLog(KeeperProcess& keeper, const std::string& text, int times = 1) {
    const auto seen = [&] {
      const std::string log = keeper.process().Stderr();
      int found = 0;
      for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++found;
      }
      return found;
    };
    WaitUntil([&] { return seen() >= times; }, kLogLimit);
    return seen();
  }

  TempDir dir_;
  StubService service_;
};

// What a subscriber that comes later finds retained on the broker.
void ExpectRetained(TestSubscriber& late, const std::string& topic, const std::string& payload) {
  const HeardMessage message = late.WaitFor(topic, payload);
  EXPECT_EQ(message.topic, topic) << "nothing with " << payload;
  EXPECT_TRUE(message.retained) << topic;
}

TEST_F(KeeperMqttE2eTest, PublishesDiscoveryStateAndAvailabilityRetained) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {{"keeper", "right horse"}});
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port(), "keeper");
  options.insert(options.end(), {"--mqtt-password-file", PasswordFile("right horse")});
  KeeperProcess keeper(Db(), service_.address(), options);
  {
    TestSubscriber live(broker.port(), "keeper", "right horse");
    ASSERT_EQ(live.WaitFor(kStateTopic).topic, kStateTopic);
  }
  TestSubscriber late(broker.port(), "keeper", "right horse");
  ExpectRetained(late, kStatusTopic, "online");
  ExpectRetained(
      late, kStateTopic,
      R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"alert":"OFF"})");
  ExpectRetained(late, kRadiationTopic,
                 R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.radiation }}","state_class":"measurement",)"
                 R"("suggested_display_precision":2,)" +
                     kDevice + R"(,"icon":"mdi:radioactive"})");
  ExpectRetained(late, kAlertTopic,
                 R"({"name":"Alert","unique_id":"dosebridge_0123456789abcd_alert",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.alert }}","device_class":"safety",)"
                 R"("payload_on":"ON","payload_off":"OFF",)" +
                     kDevice + "}");
  ExpectRetained(late, kLastReadingTopic,
                 R"({"name":"Last reading","unique_id":"dosebridge_0123456789abcd_last_reading",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.time }}","device_class":"timestamp",)"
                 R"("entity_category":"diagnostic",)" +
                     kDevice + "}");

  // A new reading: its state follows the poll that stores it.
  std::vector<Point> three = TwoReadings();
  three.push_back({"6", "1797073200", "0.2", "60"});
  service_.SetBody(ReadoutBody(kSerial, three));
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(late.WaitFor(kStateTopic,
                         R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,)"
                         R"("alert":"OFF"})")
                .topic,
            kStateTopic);
  // Stopped in order, the keeper says it is offline itself.
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_EQ(late.WaitFor(kStatusTopic, "offline").topic, kStatusTopic);
  EXPECT_EQ(WaitForLog(keeper, "connected to the MQTT broker at 127.0.0.1:"), 1);
}

TEST_F(KeeperMqttE2eTest, TheStateSaysOnWhileAnAlertEpisodeIsOn) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port());
  options.insert(options.end(), {"--alert-above", "0.15"});
  // No desktop session here: the alert goes to the broker alone.
  KeeperProcess keeper(Db(), service_.address(), options,
                       {"/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"});
  TestSubscriber live(broker.port());
  ASSERT_EQ(live.WaitFor(kStateTopic,
                         R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,)"
                         R"("alert":"OFF"})")
                .topic,
            kStateTopic);
  struct Step {
    Point point;
    const char* state;
  };
  const Step steps[] = {
      {{"6", "1797073200", "0.2", "60"},
       R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,"alert":"ON"})"},
      {{"7", "1797076800", "0.3", "60"},
       R"({"radiation":0.3,"time":"2026-12-12T12:00:00Z","id":7,"period":60,"alert":"ON"})"},
      {{"8", "1797080400", "0.15", "60"},
       R"({"radiation":0.15,"time":"2026-12-12T13:00:00Z","id":8,"period":60,"alert":"OFF"})"},
  };
  std::vector<Point> log = TwoReadings();
  for (const Step& step : steps) {
    log.push_back(step.point);
    service_.SetBody(ReadoutBody(kSerial, log));
    ASSERT_EQ(PollNow(keeper.port()).status, 200);
    EXPECT_EQ(live.WaitFor(kStateTopic, step.state).topic, kStateTopic) << step.state;
  }
}

TEST_F(KeeperMqttE2eTest, TheLastWillSaysOfflineWhenTheKeeperIsKilled) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  TestSubscriber live(broker.port());
  ASSERT_EQ(live.WaitFor(kStatusTopic, "online").topic, kStatusTopic);
  EXPECT_EQ(keeper.process().Stop(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(live.WaitFor(kStatusTopic, "offline").topic, kStatusTopic);
  TestSubscriber late(broker.port());
  ExpectRetained(late, kStatusTopic, "offline");
}

TEST_F(KeeperMqttE2eTest, ABrokerThatStartsAfterTheKeeperGetsTheNewestState) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  // Polling and storing go on without the broker.
  ASSERT_EQ(WaitForLog(keeper, "cannot reach the MQTT broker at 127.0.0.1:"), 1);
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(Count(), "2");
  broker.Start();
  const std::string state =
      R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"alert":"OFF"})";
  {
    TestSubscriber live(broker.port());
    ASSERT_EQ(live.WaitFor(kStateTopic, state).topic, kStateTopic);
  }
  TestSubscriber late(broker.port());
  ExpectRetained(late, kStateTopic, state);
  ExpectRetained(late, kStatusTopic, "online");
  EXPECT_EQ(late.WaitFor(kRadiationTopic).topic, kRadiationTopic);
  EXPECT_EQ(WaitForLog(keeper, "connected to the MQTT broker"), 1);
  EXPECT_EQ(WaitForLog(keeper, "cannot reach the MQTT broker"), 1);  // once, however many tries
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, AfterTheBrokerRestartsTheKeeperPublishesAgain) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  {
    TestSubscriber live(broker.port());
    ASSERT_EQ(live.WaitFor(kStateTopic).topic, kStateTopic);
  }
  broker.Stop();
  ASSERT_EQ(WaitForLog(keeper, "lost the MQTT broker at 127.0.0.1:"), 1);
  std::vector<Point> three = TwoReadings();
  three.push_back({"6", "1797073200", "0.2", "60"});
  service_.SetBody(ReadoutBody(kSerial, three));
  const HttpReply reply = PollNow(keeper.port());
  EXPECT_EQ(reply.body, R"({"Status":"0","Stored":"1","Kept":"3"})");
  // Without persistence the broker lost everything retained: all comes again.
  broker.Start();
  const std::string state =
      R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,"alert":"OFF"})";
  {
    TestSubscriber live(broker.port());
    ASSERT_EQ(live.WaitFor(kStateTopic, state).topic, kStateTopic);
  }
  TestSubscriber late(broker.port());
  ExpectRetained(late, kStateTopic, state);
  ExpectRetained(late, kStatusTopic, "online");
  EXPECT_EQ(late.WaitFor(kAlertTopic).topic, kAlertTopic);
  EXPECT_EQ(WaitForLog(keeper, "connected to the MQTT broker", 2), 2);
  EXPECT_EQ(WaitForLog(keeper, "lost the MQTT broker"), 1);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, AWrongPasswordIsLoggedAndPollingGoesOn) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {{"keeper", "right horse"}});
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port(), "keeper");
  options.insert(options.end(), {"--mqtt-password-file", PasswordFile("battery staple")});
  KeeperProcess keeper(Db(), service_.address(), options);
  EXPECT_EQ(WaitForLog(keeper, "the MQTT broker at 127.0.0.1:" + std::to_string(broker.port()) +
                                   " refuses the keeper"),
            1);
  ASSERT_EQ(WaitForCount("2"), "2");
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"0","Stored":"0","Kept":"2"})");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_EQ(keeper.process().Stderr().find("connected to the MQTT broker"), std::string::npos);
}

TEST_F(KeeperMqttE2eTest, SpeaksTlsTrustingTheGivenCertificateAuthority) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {}, /*tls=*/true);
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port());
  options.insert(options.end(), {"--mqtt-tls", broker.ca_file()});
  KeeperProcess keeper(Db(), service_.address(), options);
  TestSubscriber live(broker.port(), "", "", broker.ca_file());
  EXPECT_EQ(
      live.WaitFor(
              kStateTopic,
              R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"alert":"OFF"})")
          .topic,
      kStateTopic);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, ABrokerWithAnUntrustedCertificateIsNotTrusted) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {}, /*tls=*/true);
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  // Trusting only the system's authorities, none of which signed the broker's.
  KeeperProcess keeper(Db(), service_.address(),
                       {"--mqtt", "mqtts://127.0.0.1:" + std::to_string(broker.port())});
  EXPECT_EQ(WaitForLog(keeper, "cannot reach the MQTT broker at 127.0.0.1:"), 1);
  ASSERT_EQ(WaitForCount("2"), "2");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_EQ(keeper.process().Stderr().find("connected to the MQTT broker"), std::string::npos);
}

TEST_F(KeeperMqttE2eTest, HomeAssistantComingOnlineGetsTheConfigsAndStatesAgain) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  TestSubscriber home_assistant(broker.port());
  ASSERT_TRUE(home_assistant.WaitForCount(kStateTopic, 1));
  ASSERT_TRUE(home_assistant.WaitForCount(kLastReadingTopic, 1));
  home_assistant.Publish("homeassistant/status", "online");
  EXPECT_TRUE(home_assistant.WaitForCount(kRadiationTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kAlertTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kLastReadingTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kStateTopic, 2));
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace keeper_test
