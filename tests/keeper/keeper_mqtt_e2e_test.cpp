// The real keeper against a stub service and a real MQTT broker, both on
// ephemeral ports: what Home Assistant would find on the broker.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "tests/keeper/keeper_harness.h"
#include "tests/keeper/mqtt_test_broker.h"
#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

// The stub's serial; every per-dosimeter topic, discovery config topic and unique id below embeds
// it, so changing it means changing each of those constants too.
constexpr char kSerial[] = "0123456789abcd";
// Node id given with --mqtt-node-id; the keeper's own status topic is built from it rather than
// from the serial, which is what lets two keepers share one broker.
constexpr char kNode[] = "attic";
// Carries the JSON state: radiation, time, id, period, kept, and "alert" only when a threshold is
// set.
constexpr char kStateTopic[] = "dosebridge/0123456789abcd/state";
constexpr char kStatusTopic[] = "dosebridge/attic/status";
// Per-dosimeter availability: the restart test shows it turns "offline" after a poll finds the
// service down and "online" after one reads it.
constexpr char kAvailabilityTopic[] = "dosebridge/0123456789abcd/availability";
// Command topic of the Poll now button; a "PRESS" published here makes the keeper poll.
constexpr char kPollTopic[] = "dosebridge/0123456789abcd/poll";
constexpr char kRadiationTopic[] =
    "homeassistant/sensor/dosebridge_0123456789abcd/radiation/config";
// Exists only while --alert-above is given; without a threshold the keeper clears it with an empty
// payload.
constexpr char kAlertTopic[] = "homeassistant/binary_sensor/dosebridge_0123456789abcd/alert/config";
constexpr char kLastReadingTopic[] =
    "homeassistant/sensor/dosebridge_0123456789abcd/last_reading/config";
constexpr char kKeptTopic[] = "homeassistant/sensor/dosebridge_0123456789abcd/readings_kept/config";
constexpr char kPollNowTopic[] = "homeassistant/button/dosebridge_0123456789abcd/poll_now/config";
// One upper bound for every wait here; a condition not met in time fails its check instead of
// hanging the test.
constexpr auto kLogLimit = 30s;

// The members the configs of the dosimeter's entities end with; the keeper's
// own entities hang on the keeper's status alone.
const std::string kBothAvailable =
    R"("availability":[{"topic":"dosebridge/attic/status"},)"
    R"({"topic":"dosebridge/0123456789abcd/availability"}],"availability_mode":"all",)";
// Readings kept and Poll now work from the database, so they hang on the keeper's status alone and
// stay available while the dosimeter is down.
const std::string kKeeperAvailable =
    R"("availability":[{"topic":"dosebridge/attic/status"}],"availability_mode":"all",)";
// Ends with two braces, closing origin and the whole config, so kOrigin must always come last;
// DOSEBRIDGE_VERSION has to expand to a string literal for the concatenation to compile.
const std::string kOrigin =
    R"("origin":{"name":"dosebridge-keeper","sw_version":")" DOSEBRIDGE_VERSION R"("}})";
// The model comes from the device readout; the restart test shows a config without it before any
// successful poll.
const std::string kDevice =
    R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
    R"("model":"1212","serial_number":"0123456789abcd"},)" +
    kOrigin;

// No desktop session here: alerts go to the broker alone.
const std::vector<std::string> kNoDesktopSession = {
    "/usr/bin/env", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent"};

// Two readings an hour apart; the newest (id 5) at 2026-12-12 10:00 UTC.
std::vector<Point> TwoReadings() {
  // Timestamps 3600 s apart; "0.1200000000000000" checks that the keeper writes the value back as
  // 0.12 in the state.
  return {{"4", "1797066000", "0.13", "60"}, {"5", "1797069600", "0.1200000000000000", "60"}};
}

// Each test gets a fresh directory for database, broker files and password file, plus a listening
// stub; dir_ is declared first, so it outlives service_, and keepers declared in a test body stop
// before either.
class KeeperMqttE2eTest : public testing::Test {
 protected:
  // Every keeper in a test gets this path, so a second keeper started later sees the readings the
  // first one stored.
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }
  // Reads the table straight from the file, independent of the keeper's HTTP answers.
  std::string Count() const { return QueryOne(Db(), "SELECT count(*) FROM readings"); }
  // Waits until the first poll has stored what the stub shows.
  std::string WaitForCount(const std::string& count) const {
    // The wait's result is dropped: the caller compares the returned count, so a timeout shows up
    // as the actual count in the failure message.
    WaitUntil([&] { return Count() == count; }, kLogLimit);
    return Count();
  }
  std::vector<std::string> MqttOptions(unsigned short port, const std::string& user = "",
                                       const std::string& node = kNode) const {
    // An empty user adds no "user@" part; the password never enters the URL and goes through
    // --mqtt-password-file instead.
    return {"--mqtt",
            "mqtt://" + (user.empty() ? "" : user + "@") + "127.0.0.1:" + std::to_string(port),
            "--mqtt-node-id", node};
  }
  // With an alert threshold, so that the state carries "alert".
  std::vector<std::string> AlertingMqttOptions(unsigned short port, const char* level) const {
    std::vector<std::string> options = MqttOptions(port);
    // The level is passed as text; with "0.15" the readings 0.2 and 0.3 give "ON" and 0.15 gives
    // "OFF", so the comparison is strictly above.
    options.insert(options.end(), {"--alert-above", level});
    return options;
  }
  std::string PasswordFile(const std::string& password) {
    const std::string path = dir_.path() + "/mqtt-password";
    // The first test connects with this file, so the keeper accepts a password followed by a
    // newline.
    WriteFile(path, password + "\n");
    return path;
  }
  // A poll request may join the keeper's first poll while it is still under
  // way, and get its result: ask until one polls afresh, finding the two
  // readings kept.
  static bool FirstPollIsOver(unsigned short port) {
    // Stored "0" with Kept "2" can only come from a poll that found both readings already kept;
    // the first poll's own result stores them, so it cannot match.
    return WaitUntil(
        [&] { return PollNow(port).body == R"({"Status":"0","Stored":"0","Kept":"2"})"; },
        kLogLimit);
  }
  // Waits until the keeper's log holds `text` `times` times; how often it does then.
  static int WaitForLog(KeeperProcess& keeper, const std::string& text, int times = 1) {
    const auto seen = [&] {
      const std::string log = keeper.process().Stderr();
      int found = 0;
      // Counts every occurrence in the whole stderr so far, restarting at at + 1; the messages
      // searched for here cannot overlap themselves.
      for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) {
        ++found;
      }
      return found;
    };
    WaitUntil([&] { return seen() >= times; }, kLogLimit);
    // Counted again after the wait so that a message logged more often than `times` shows up as
    // the larger number in the caller's check.
    return seen();
  }

  TempDir dir_;
  StubService service_;
};

// What a subscriber that comes later finds retained on the broker.
void ExpectRetained(TestSubscriber& late, const std::string& topic, const std::string& payload) {
  // When nothing matching arrives in time, the topic comparison is the check that fails.
  const HeardMessage message = late.WaitFor(topic, payload);
  EXPECT_EQ(message.topic, topic) << "nothing with " << payload;
  // A retained copy delivered on subscribe has the retain flag; a message only published live to a
  // later subscriber would not.
  EXPECT_TRUE(message.retained) << topic;
}

// Home Assistant's rule for availability_mode "all": the entity is available
// when the newest message on each of its availability topics says "online".
bool AvailableByModeAll(TestSubscriber& late, const std::string& config_topic) {
  // Only the newest config on the topic decides which availability topics count.
  const std::vector<HeardMessage> configs = late.HeardOn(config_topic);
  if (configs.empty()) return false;
  const nlohmann::json config = nlohmann::json::parse(configs.back().payload);
  // An empty list is rejected, since the loop below would otherwise pass vacuously.
  if (config["availability_mode"] != "all" || config["availability"].empty()) return false;
  for (const auto& item : config["availability"]) {
    const std::vector<HeardMessage> said = late.HeardOn(item["topic"].get<std::string>());
    // A topic never heard counts as unavailable; after a graceful stop the status says "offline"
    // and this returns false.
    if (said.empty() || said.back().payload != "online") return false;
  }
  return true;
}

TEST_F(KeeperMqttE2eTest, PublishesDiscoveryStateAndAvailabilityRetained) {
  // Only this user may log in, so every subscriber in this test passes the same credentials.
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {{"keeper", "right horse"}});
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port(), "keeper");
  options.insert(options.end(), {"--mqtt-password-file", PasswordFile("right horse")});
  KeeperProcess keeper(Db(), service_.address(), options);
  {
    // Held in a scope so the late subscriber connects only after availability was published, and
    // so checks retention rather than live delivery.
    TestSubscriber live(broker.port(), "keeper", "right horse");
    ASSERT_EQ(live.WaitFor(kAvailabilityTopic).topic, kAvailabilityTopic);
  }
  TestSubscriber late(broker.port(), "keeper", "right horse");
  ExpectRetained(late, kStatusTopic, "online");
  ExpectRetained(late, kAvailabilityTopic, "online");
  // No threshold: no alert in the state.
  ExpectRetained(late, kStateTopic,
                 R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"kept":2})");
  // The radiation entity lists both the keeper's status and the dosimeter's availability.
  ExpectRetained(late, kRadiationTopic,
                 R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.radiation }}","state_class":"measurement",)"
                 R"("suggested_display_precision":2,"icon":"mdi:radioactive",)" +
                     kBothAvailable + kDevice);
  ExpectRetained(late, kLastReadingTopic,
                 R"({"name":"Last reading","unique_id":"dosebridge_0123456789abcd_last_reading",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.time }}","device_class":"timestamp",)"
                 R"("entity_category":"diagnostic",)" +
                     kBothAvailable + kDevice);
  ExpectRetained(late, kKeptTopic,
                 R"({"name":"Readings kept","unique_id":"dosebridge_0123456789abcd_readings_kept",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.kept }}","entity_category":"diagnostic",)"
                 R"("icon":"mdi:database",)" +
                     kKeeperAvailable + kDevice);
  ExpectRetained(late, kPollNowTopic,
                 R"({"name":"Poll now","unique_id":"dosebridge_0123456789abcd_poll_now",)"
                 R"("command_topic":"dosebridge/0123456789abcd/poll","payload_press":"PRESS",)"
                 R"("icon":"mdi:refresh",)" +
                     kKeeperAvailable + kDevice);
  // The loop below inspects only what has already arrived, so everything the broker holds must be
  // in before it runs.
  ASSERT_TRUE(late.Sync());
  for (const HeardMessage& message : late.HeardOn(kAlertTopic)) {
    // Without a threshold the alert topic may carry only a live empty removal, never a retained
    // config.
    EXPECT_TRUE(message.payload.empty() && !message.retained) << "an alert entity";
  }
  EXPECT_TRUE(AvailableByModeAll(late, kRadiationTopic));

  // A new reading: its state follows the poll that stores it.
  ASSERT_TRUE(FirstPollIsOver(keeper.port()));
  std::vector<Point> three = TwoReadings();
  // Id 6, 3600 s after id 5, so its time is one hour later in the state.
  three.push_back({"6", "1797073200", "0.2", "60"});
  service_.SetBody(ReadoutBody(kSerial, three));
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(late.WaitFor(kStateTopic,
                         R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,)"
                         R"("kept":3})")
                .topic,
            kStateTopic);
  // Stopped in order, the keeper says it is offline itself.
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  // The graceful stop publishes "offline" on the keeper's status topic itself.
  EXPECT_EQ(late.WaitFor(kStatusTopic, "offline").topic, kStatusTopic);
  // The radiation config lists the keeper's status, whose newest word is now "offline".
  EXPECT_FALSE(AvailableByModeAll(late, kRadiationTopic));
  // Exactly one: the connection held for the whole run without reconnecting.
  EXPECT_EQ(WaitForLog(keeper, "connected to the MQTT broker at 127.0.0.1:"), 1);
}

TEST_F(KeeperMqttE2eTest, WithoutAThresholdTheAlertEntityIsRemoved) {
  // No users: anonymous clients are accepted.
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  // Created before the first keeper so it hears the alert config and its later removal live.
  TestSubscriber live(broker.port());
  {
    // Threshold 0.5 against a newest reading of 0.12 gives "alert":"OFF".
    KeeperProcess keeper(Db(), service_.address(), AlertingMqttOptions(broker.port(), "0.5"),
                         kNoDesktopSession);
    ASSERT_EQ(live.WaitFor(kStateTopic, R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,)"
                                        R"("period":60,"kept":2,"alert":"OFF"})")
                  .topic,
              kStateTopic);
    ASSERT_EQ(live.WaitFor(kAlertTopic,
                           R"({"name":"Alert","unique_id":"dosebridge_0123456789abcd_alert",)"
                           R"("state_topic":"dosebridge/0123456789abcd/state",)"
                           R"("value_template":"{{ value_json.alert }}","device_class":"safety",)"
                           R"("payload_on":"ON","payload_off":"OFF",)" +
                               kBothAvailable + kDevice)
                  .topic,
              kAlertTopic);
    // Stopped inside the scope so that the second keeper never shares the database with a running
    // one.
    EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  }
  // The same keeper without the threshold takes its alert entity away.
  // The first keeper may have said its config more than once (once a
  // connection, say): what counts is that the newest word on it is the removal.
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  EXPECT_TRUE(WaitUntil(
      [&] {
        const std::vector<HeardMessage> heard = live.HeardOn(kAlertTopic);
        // At least the first config and the removal must have been heard, and the removal must be
        // the newest.
        return heard.size() >= 2 && heard.back().payload.empty();
      },
      kLogLimit));
  // The same stored readings, now without the alert member.
  EXPECT_EQ(live.WaitFor(kStateTopic, R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,)"
                                      R"("period":60,"kept":2})")
                .topic,
            kStateTopic);
  TestSubscriber late(broker.port());
  // Waiting for a retained config before the sync makes sure the retained set has started to
  // arrive.
  EXPECT_EQ(late.WaitFor(kRadiationTopic).topic, kRadiationTopic);
  ASSERT_TRUE(late.Sync());
  // Nothing retained; at most the keeper's removal again, live.
  for (const HeardMessage& message : late.HeardOn(kAlertTopic)) {
    EXPECT_EQ(message.payload, "");
    EXPECT_FALSE(message.retained);
  }
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// Two keepers with their own databases, services, serials and node ids on one anonymous broker.
TEST_F(KeeperMqttE2eTest, TwoKeepersOnOneBrokerKeepToTheirOwnTopics) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  TestSubscriber live(broker.port());
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  StubService cellar_service;
  cellar_service.SetBody(ReadoutBody("11223344556677", TwoReadings()));
  TempDir cellar_dir;
  KeeperProcess attic(Db(), service_.address(), MqttOptions(broker.port()));
  KeeperProcess cellar(cellar_dir.path() + "/readings.sqlite3", cellar_service.address(),
                       MqttOptions(broker.port(), "", "cellar"));
  ASSERT_EQ(live.WaitFor(kAvailabilityTopic, "online").topic, kAvailabilityTopic);
  ASSERT_EQ(live.WaitFor("dosebridge/11223344556677/availability", "online").topic,
            "dosebridge/11223344556677/availability");
  ASSERT_EQ(live.WaitFor("dosebridge/cellar/status", "online").topic, "dosebridge/cellar/status");

  // Killed without a chance to publish anything; only the broker's last will can say the keeper is
  // gone.
  EXPECT_EQ(cellar.process().Stop(SIGKILL), 128 + SIGKILL);
  // The cellar keeper's will lands on its own node's status topic.
  ASSERT_EQ(live.WaitFor("dosebridge/cellar/status", "offline").topic, "dosebridge/cellar/status");
  TestSubscriber late(broker.port());
  // The attic keeper is unaffected by its neighbour's death.
  ExpectRetained(late, kStatusTopic, "online");
  ExpectRetained(late, kAvailabilityTopic, "online");
  ExpectRetained(late, "dosebridge/cellar/status", "offline");
  // The cellar's dosimeter was fine when its keeper died: only the keeper's
  // status makes its entities unavailable.
  ExpectRetained(late, "dosebridge/11223344556677/availability", "online");
  ExpectRetained(late, kRadiationTopic,
                 R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
                 R"("state_topic":"dosebridge/0123456789abcd/state",)"
                 R"("value_template":"{{ value_json.radiation }}","state_class":"measurement",)"
                 R"("suggested_display_precision":2,"icon":"mdi:radioactive",)" +
                     kBothAvailable + kDevice);
  const std::string cellar_radiation =
      "homeassistant/sensor/dosebridge_11223344556677/radiation/config";
  // Proves the cellar's config was retained before the availability checks below read it.
  EXPECT_EQ(late.WaitFor(cellar_radiation).topic, cellar_radiation);
  ASSERT_TRUE(late.Sync());
  // Every attic entity is available by the all-topics rule.
  for (const char* topic : {kRadiationTopic, kLastReadingTopic, kKeptTopic, kPollNowTopic}) {
    EXPECT_TRUE(AvailableByModeAll(late, topic)) << topic;
  }
  // The cellar's config lists dosebridge/cellar/status, whose newest word is the will's "offline".
  EXPECT_FALSE(AvailableByModeAll(late, cellar_radiation));
  // The attic's keeper never said offline, and no one else spoke on its topics.
  for (const HeardMessage& message : live.HeardOn(kStatusTopic)) {
    EXPECT_EQ(message.payload, "online");
  }
  // A status topic without a node id; nobody published there, so both keepers put their node in
  // the topic.
  EXPECT_TRUE(live.HeardOn("dosebridge/status").empty());
  EXPECT_EQ(attic.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, RestartedAgainstAnEmptyBrokerItPublishesTheStoredState) {
  {
    // First broker and its files live in dir_; the second uses another directory so nothing can
    // carry over.
    TestBroker first(dir_.path(), raw::FreeLoopbackPort());
    first.Start();
    service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
    KeeperProcess keeper(Db(), service_.address(), AlertingMqttOptions(first.port(), "0.1"),
                         kNoDesktopSession);
    TestSubscriber live(first.port());
    // Availability "online" means a poll read the service, so readings were stored before the
    // stop.
    ASSERT_EQ(live.WaitFor(kAvailabilityTopic, "online").topic, kAvailabilityTopic);
    EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  }
  // A new broker with nothing retained, and the service down: what comes can
  // come only from the database.
  TempDir other;
  TestBroker broker(other.path(), raw::FreeLoopbackPort());
  broker.Start();
  // From here the stub hangs up on every request, so polls fail.
  service_.Pause();
  TestSubscriber live(broker.port());
  KeeperProcess keeper(Db(), service_.address(), AlertingMqttOptions(broker.port(), "0.1"),
                       kNoDesktopSession);
  // Served from the database before any successful poll; 0.12 is above 0.1, so "ON".
  EXPECT_EQ(live.WaitFor(kStateTopic, R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,)"
                                      R"("period":60,"kept":2,"alert":"ON"})")
                .topic,
            kStateTopic);
  // The model is not stored: it comes with the first poll that reads the device.
  EXPECT_EQ(live.WaitFor(kRadiationTopic,
                         R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
                         R"("state_topic":"dosebridge/0123456789abcd/state",)"
                         R"("value_template":"{{ value_json.radiation }}",)"
                         R"("state_class":"measurement","suggested_display_precision":2,)"
                         R"("icon":"mdi:radioactive",)" +
                             kBothAvailable +
                             R"("device":{"identifiers":["dosebridge_0123456789abcd"],)"
                             R"("name":"Dosimeter 0123456789abcd",)"
                             R"("serial_number":"0123456789abcd"},)" +
                             kOrigin)
                .topic,
            kRadiationTopic);
  // The first poll found the service down.
  EXPECT_EQ(live.WaitFor(kAvailabilityTopic, "offline").topic, kAvailabilityTopic);
  service_.Resume();
  // A request may join the failed poll still under way: ask until one reads.
  EXPECT_TRUE(WaitUntil(
      [&] { return PollNow(keeper.port()).body.find(R"("Status":"0")") != std::string::npos; },
      kLogLimit));
  EXPECT_EQ(live.WaitFor(kAvailabilityTopic, "online").topic, kAvailabilityTopic);
  // After a successful read the config is published again, now with the model.
  EXPECT_EQ(
      live.WaitFor(kRadiationTopic, std::string(R"({"name":"Radiation",)") +
                                        R"("unique_id":"dosebridge_0123456789abcd_radiation",)"
                                        R"("state_topic":"dosebridge/0123456789abcd/state",)"
                                        R"("value_template":"{{ value_json.radiation }}",)"
                                        R"("state_class":"measurement",)"
                                        R"("suggested_display_precision":2,)"
                                        R"("icon":"mdi:radioactive",)" +
                                        kBothAvailable + kDevice)
          .topic,
      kRadiationTopic);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, PressingPollNowPolls) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  TestSubscriber home_assistant(broker.port());
  // The button's config is heard before it is pressed.
  ASSERT_EQ(home_assistant.WaitFor(kPollNowTopic).topic, kPollNowTopic);
  // After this the press, not the first poll, is what must store id 6.
  ASSERT_TRUE(FirstPollIsOver(keeper.port()));
  std::vector<Point> three = TwoReadings();
  three.push_back({"6", "1797073200", "0.2", "60"});
  service_.SetBody(ReadoutBody(kSerial, three));
  // The subscriber acts as the button: "PRESS" matches payload_press in the config.
  home_assistant.Publish(kPollTopic, "PRESS");
  EXPECT_EQ(home_assistant
                .WaitFor(kStateTopic,
                         R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,)"
                         R"("kept":3})")
                .topic,
            kStateTopic);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, TheStateSaysOnWhileAnAlertEpisodeIsOn) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), AlertingMqttOptions(broker.port(), "0.15"),
                       kNoDesktopSession);
  TestSubscriber live(broker.port());
  // Threshold 0.15, newest 0.12: the episode starts "OFF".
  ASSERT_EQ(live.WaitFor(kStateTopic,
                         R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,)"
                         R"("kept":2,"alert":"OFF"})")
                .topic,
            kStateTopic);
  ASSERT_TRUE(FirstPollIsOver(keeper.port()));
  struct Step {
    Point point;
    const char* state;
  };
  // 0.2 and 0.3 are above 0.15, so "ON"; 0.15 itself is not above it, so "OFF"; kept grows 3, 4, 5
  // as each step adds one reading.
  const Step steps[] = {
      {{"6", "1797073200", "0.2", "60"},
       R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,"kept":3,)"
       R"("alert":"ON"})"},
      {{"7", "1797076800", "0.3", "60"},
       R"({"radiation":0.3,"time":"2026-12-12T12:00:00Z","id":7,"period":60,"kept":4,)"
       R"("alert":"ON"})"},
      {{"8", "1797080400", "0.15", "60"},
       R"({"radiation":0.15,"time":"2026-12-12T13:00:00Z","id":8,"period":60,"kept":5,)"
       R"("alert":"OFF"})"},
  };
  // Each step shows the whole growing log, as the device does, so every poll stores exactly one
  // new reading.
  std::vector<Point> log = TwoReadings();
  for (const Step& step : steps) {
    log.push_back(step.point);
    service_.SetBody(ReadoutBody(kSerial, log));
    ASSERT_EQ(PollNow(keeper.port()).status, 200);
    // Each state is waited for before the next step, so the order of states is checked.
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
  // No shutdown path runs; the "offline" below can come only from the last will.
  EXPECT_EQ(keeper.process().Stop(SIGKILL), 128 + SIGKILL);
  EXPECT_EQ(live.WaitFor(kStatusTopic, "offline").topic, kStatusTopic);
  TestSubscriber late(broker.port());
  // The will is retained too, so later subscribers also find the keeper offline.
  ExpectRetained(late, kStatusTopic, "offline");
}

TEST_F(KeeperMqttE2eTest, ABrokerThatStartsAfterTheKeeperGetsTheNewestState) {
  // Not started yet: the keeper's first attempts find nothing listening on this port.
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort());
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  KeeperProcess keeper(Db(), service_.address(), MqttOptions(broker.port()));
  // Polling and storing go on without the broker.
  ASSERT_EQ(WaitForLog(keeper, "cannot reach the MQTT broker at 127.0.0.1:"), 1);
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  // The poll stored both readings while the broker was still absent.
  EXPECT_EQ(Count(), "2");
  // Same port the keeper keeps retrying, so it connects without a restart.
  broker.Start();
  const std::string state =
      R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"kept":2})";
  {
    TestSubscriber live(broker.port());
    // The state stored before the broker existed arrives once the connection is made.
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
  // The broker goes away while the keeper keeps running.
  broker.Stop();
  ASSERT_EQ(WaitForLog(keeper, "lost the MQTT broker at 127.0.0.1:"), 1);
  std::vector<Point> three = TwoReadings();
  three.push_back({"6", "1797073200", "0.2", "60"});
  service_.SetBody(ReadoutBody(kSerial, three));
  const HttpReply reply = PollNow(keeper.port());
  // Only id 6 is new; ids 4 and 5 were already kept, giving Stored 1, Kept 3.
  EXPECT_EQ(reply.body, R"({"Status":"0","Stored":"1","Kept":"3"})");
  // Without persistence the broker lost everything retained: all comes again.
  broker.Start();
  const std::string state =
      R"({"radiation":0.2,"time":"2026-12-12T11:00:00Z","id":6,"period":60,"kept":3})";
  {
    TestSubscriber live(broker.port());
    ASSERT_EQ(live.WaitFor(kStateTopic, state).topic, kStateTopic);
  }
  TestSubscriber late(broker.port());
  ExpectRetained(late, kStateTopic, state);
  ExpectRetained(late, kStatusTopic, "online");
  EXPECT_EQ(late.WaitFor(kPollNowTopic).topic, kPollNowTopic);
  // Two connections: the first start and the one after the broker came back.
  EXPECT_EQ(WaitForLog(keeper, "connected to the MQTT broker", 2), 2);
  EXPECT_EQ(WaitForLog(keeper, "lost the MQTT broker"), 1);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperMqttE2eTest, AWrongPasswordIsLoggedAndPollingGoesOn) {
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {{"keeper", "right horse"}});
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port(), "keeper");
  // A different password from the one the broker was given.
  options.insert(options.end(), {"--mqtt-password-file", PasswordFile("battery staple")});
  KeeperProcess keeper(Db(), service_.address(), options);
  // The refusal names the broker's port.
  EXPECT_EQ(WaitForLog(keeper, "the MQTT broker at 127.0.0.1:" + std::to_string(broker.port()) +
                                   " refuses the keeper"),
            1);
  // Polling and storing go on despite the refused login.
  ASSERT_EQ(WaitForCount("2"), "2");
  EXPECT_TRUE(FirstPollIsOver(keeper.port()));
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  // Checked after the stop, over the whole log: the keeper never got in.
  EXPECT_EQ(keeper.process().Stderr().find("connected to the MQTT broker"), std::string::npos);
}

TEST_F(KeeperMqttE2eTest, SpeaksTlsTrustingTheGivenCertificateAuthority) {
  // The broker speaks TLS with a certificate signed by the authority in ca_file().
  TestBroker broker(dir_.path(), raw::FreeLoopbackPort(), {}, /*tls=*/true);
  broker.Start();
  service_.SetBody(ReadoutBody(kSerial, TwoReadings()));
  std::vector<std::string> options = MqttOptions(broker.port());
  // --mqtt-tls takes the path of the authority to trust.
  options.insert(options.end(), {"--mqtt-tls", broker.ca_file()});
  KeeperProcess keeper(Db(), service_.address(), options);
  // The subscriber trusts the same authority to connect at all.
  TestSubscriber live(broker.port(), "", "", broker.ca_file());
  EXPECT_EQ(
      live.WaitFor(
              kStateTopic,
              R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"kept":2})")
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
  // The failed handshake is reported as the broker being unreachable.
  EXPECT_EQ(WaitForLog(keeper, "cannot reach the MQTT broker at 127.0.0.1:"), 1);
  // Storing goes on without the broker.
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
  // First round: one state and one config heard before the birth message.
  ASSERT_TRUE(home_assistant.WaitForCount(kStateTopic, 1));
  ASSERT_TRUE(home_assistant.WaitForCount(kLastReadingTopic, 1));
  // The birth message on homeassistant/status asks the keeper to publish again.
  home_assistant.Publish("homeassistant/status", "online");
  // A second copy of each config and of the state proves the republishing.
  EXPECT_TRUE(home_assistant.WaitForCount(kRadiationTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kKeptTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kPollNowTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kLastReadingTopic, 2));
  EXPECT_TRUE(home_assistant.WaitForCount(kStateTopic, 2));
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

}  // namespace
}  // namespace keeper_test
