/*
 * Checks the builders of the keeper's MQTT messages for Home Assistant against exact strings and
 * against the configuration keys Home Assistant documents. DiscoveryMessages turns one device and
 * one set of settings into five config messages in a fixed order: radiation, alert, last reading,
 * readings kept and the poll button. Each entity's payload is compared byte for byte, so a change
 * in key order or number formatting fails here. The smaller helpers are pinned down too: the topic
 * names, the per-reading state message from StateMessage, and the SerialFitsTopics character rule
 * that decides whether a serial can be put into a topic at all.
 */
#include "keeper/mqtt/discovery_payloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace keeper {
namespace {

// A serial and a model. The serial turns up in every topic, unique_id and device identifier below,
// and the model only in the device block.
const DiscoveredDevice kDevice{"0123456789abcd", "1212"};
// Discovery prefix "homeassistant", node id "attic" (the keeper's own status topic), an empty
// unit, the threshold flag set so the alert entity exists, and the version reported as the
// origin's sw_version.
const DiscoverySettings kSettings{"homeassistant", "attic", "", true, "0.1.0"};

// The members every config of kDevice shares: for the dosimeter's entities
// both availability topics, for the keeper's own the keeper's alone.
const std::string kBothAvailable =
    R"("availability":[{"topic":"dosebridge/attic/status"},)"
    R"({"topic":"dosebridge/0123456789abcd/availability"}],"availability_mode":"all",)";
// The readings-kept sensor and the poll button belong to the keeper alone. They stay available
// while the keeper is up, even when the dosimeter is not.
const std::string kKeeperAvailable =
    R"("availability":[{"topic":"dosebridge/attic/status"}],"availability_mode":"all",)";
// Each config ends with the same device and origin blocks, so Home Assistant groups all five
// entities under one device.
const std::string kDeviceAndOrigin =
    R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
    R"("model":"1212","serial_number":"0123456789abcd"},)"
    R"("origin":{"name":"dosebridge-keeper","sw_version":"0.1.0"}})";

// Indexes 0 to 4 are relied on here and in the other tests, so the order of the messages is part
// of what is checked.
TEST(DiscoveryPayloadsTest, EveryEntityWithAThresholdAndWithoutAUnit) {
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, kSettings);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].topic, "homeassistant/sensor/dosebridge_0123456789abcd/radiation/config");
  // With "availability_mode":"all", the radiation value shows as unavailable as soon as either the
  // keeper's status topic or the dosimeter's availability topic says it is offline.
  EXPECT_EQ(
      messages[0].payload,
      R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.radiation }}",)"
      R"("state_class":"measurement","suggested_display_precision":2,"icon":"mdi:radioactive",)" +
          kBothAvailable + kDeviceAndOrigin);
  EXPECT_EQ(messages[1].topic,
            "homeassistant/binary_sensor/dosebridge_0123456789abcd/alert/config");
  // The alert state comes from value_json.alert, which StateMessage writes as "ON" or "OFF". These
  // must match payload_on and payload_off exactly.
  EXPECT_EQ(
      messages[1].payload,
      R"({"name":"Alert","unique_id":"dosebridge_0123456789abcd_alert",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.alert }}",)"
      R"("device_class":"safety","payload_on":"ON","payload_off":"OFF",)" +
          kBothAvailable + kDeviceAndOrigin);
  EXPECT_EQ(messages[2].topic,
            "homeassistant/sensor/dosebridge_0123456789abcd/last_reading/config");
  EXPECT_EQ(
      messages[2].payload,
      R"({"name":"Last reading","unique_id":"dosebridge_0123456789abcd_last_reading",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.time }}",)"
      R"("device_class":"timestamp","entity_category":"diagnostic",)" +
          kBothAvailable + kDeviceAndOrigin);
  EXPECT_EQ(messages[3].topic,
            "homeassistant/sensor/dosebridge_0123456789abcd/readings_kept/config");
  EXPECT_EQ(
      messages[3].payload,
      R"({"name":"Readings kept","unique_id":"dosebridge_0123456789abcd_readings_kept",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.kept }}",)"
      R"("entity_category":"diagnostic","icon":"mdi:database",)" +
          kKeeperAvailable + kDeviceAndOrigin);
  // The button has a command_topic and payload_press instead of a state topic. What it sends goes
  // to PollTopic(serial).
  EXPECT_EQ(messages[4].topic, "homeassistant/button/dosebridge_0123456789abcd/poll_now/config");
  EXPECT_EQ(messages[4].payload,
            R"({"name":"Poll now","unique_id":"dosebridge_0123456789abcd_poll_now",)"
            R"("command_topic":"dosebridge/0123456789abcd/poll","payload_press":"PRESS",)"
            R"("icon":"mdi:refresh",)" +
                kKeeperAvailable + kDeviceAndOrigin);
}

// The count stays at five even with the flag off, so a config published earlier for the alert
// still gets overwritten by this message.
TEST(DiscoveryPayloadsTest, WithoutAThresholdTheAlertsConfigIsRemoved) {
  const DiscoverySettings settings{"homeassistant", "attic", "", false, "0.1.0"};
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, settings);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[1].topic,
            "homeassistant/binary_sensor/dosebridge_0123456789abcd/alert/config");
  // An empty payload on a config topic makes Home Assistant delete that entity, rather than
  // leaving an old alert sensor behind.
  EXPECT_EQ(messages[1].payload, "");
  // No other entity may mention the alert either: its state template is left out along with its
  // config.
  for (const MqttMessage& message : messages) {
    EXPECT_EQ(message.payload.find("alert"), std::string::npos) << message.payload;
  }
}

// Both the prefix and the node id are taken from the settings, not hard-coded.
TEST(DiscoveryPayloadsTest, TheNamesGoWhereTheyAreGiven) {
  const DiscoverySettings settings{"ha/discovery", "pc_lan", "", true, "2.0"};
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, settings);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0].topic, "ha/discovery/sensor/dosebridge_0123456789abcd/radiation/config");
  EXPECT_EQ(messages[4].topic, "ha/discovery/button/dosebridge_0123456789abcd/poll_now/config");
  EXPECT_NE(messages[0].payload.find(R"("availability":[{"topic":"dosebridge/pc_lan/status"},)"),
            std::string::npos)
      << messages[0].payload;
  EXPECT_NE(messages[0].payload.find(R"("origin":{"name":"dosebridge-keeper","sw_version":"2.0"})"),
            std::string::npos)
      << messages[0].payload;
  // The status topic under the configured prefix is listed with "homeassistant/status" as well.
  // When the prefix already is "homeassistant", the topic appears only once, with no duplicate.
  EXPECT_EQ(HomeAssistantStatusTopics("ha/discovery"),
            (std::vector<std::string>{"ha/discovery/status", "homeassistant/status"}));
  EXPECT_EQ(HomeAssistantStatusTopics("homeassistant"),
            std::vector<std::string>{"homeassistant/status"});
  EXPECT_EQ(KeeperStatusTopic("pc_lan"), "dosebridge/pc_lan/status");
  EXPECT_EQ(AvailabilityTopic("0123456789abcd"), "dosebridge/0123456789abcd/availability");
  EXPECT_EQ(PollTopic("0123456789abcd"), "dosebridge/0123456789abcd/poll");
}

// An empty model drops the "model" key from the device block, while name, identifiers and
// serial_number stay. An empty string is never sent as the model.
TEST(DiscoveryPayloadsTest, AModelNotKnownYetIsLeftOut) {
  const std::vector<MqttMessage> messages = DiscoveryMessages({"0123456789abcd", ""}, kSettings);
  EXPECT_NE(messages[0].payload.find(
                R"("device":{"identifiers":["dosebridge_0123456789abcd"],)"
                R"("name":"Dosimeter 0123456789abcd","serial_number":"0123456789abcd"},)"),
            std::string::npos)
      << messages[0].payload;
}

TEST(DiscoveryPayloadsTest, TheUnitGoesToTheRadiationSensorExactlyAsGiven) {
  DiscoverySettings settings = kSettings;
  // These bytes must come out byte for byte in the payload, with no escaping and no re-encoding.
  settings.unit = "\xCE\xBCSv/h";
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, settings);
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_NE(messages[0].payload.find(
                "\"suggested_display_precision\":2,\"unit_of_measurement\":\"\xCE\xBCSv/h\","),
            std::string::npos)
      << messages[0].payload;
  // Only the radiation sensor gets unit_of_measurement. The alert, timestamp, count and button
  // entities never do.
  for (std::size_t i = 1; i < messages.size(); ++i) {
    EXPECT_EQ(messages[i].payload.find("unit_of_measurement"), std::string::npos);
  }
}

TEST(DiscoveryPayloadsTest, AUnitInAnotherEncodingIsReplacedNotThrown) {
  DiscoverySettings settings = kSettings;
  // These bytes are not valid UTF-8. Building the JSON must not throw, and the bad byte must come
  // out as the three-byte sequence expected below.
  settings.unit = "\xB5Sv/h";
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, settings);
  EXPECT_NE(messages[0].payload.find("\"unit_of_measurement\":\"\xEF\xBF\xBDSv/h\""),
            std::string::npos)
      << messages[0].payload;
}

// Home Assistant's documented configuration variables of MQTT sensors, binary
// sensors and buttons (home-assistant.io, integrations sensor.mqtt,
// binary_sensor.mqtt and button.mqtt; docs/mqtt/discovery for "origin"),
// typed from the documentation; discovery ignores unknown keys, so a misspelt
// one would fail silently there.
const std::set<std::string> kSensorKeys{"availability",
                                        "availability_mode",
                                        "availability_template",
                                        "availability_topic",
                                        "device",
                                        "device_class",
                                        "enabled_by_default",
                                        "encoding",
                                        "entity_category",
                                        "entity_picture",
                                        "expire_after",
                                        "force_update",
                                        "icon",
                                        "json_attributes_template",
                                        "json_attributes_topic",
                                        "last_reset_value_template",
                                        "name",
                                        "object_id",
                                        "options",
                                        "origin",
                                        "payload_available",
                                        "payload_not_available",
                                        "suggested_display_precision",
                                        "qos",
                                        "state_class",
                                        "state_topic",
                                        "unique_id",
                                        "unit_of_measurement",
                                        "value_template"};
const std::set<std::string> kBinarySensorKeys{"availability",
                                              "availability_mode",
                                              "availability_template",
                                              "availability_topic",
                                              "device",
                                              "device_class",
                                              "enabled_by_default",
                                              "encoding",
                                              "entity_category",
                                              "entity_picture",
                                              "expire_after",
                                              "force_update",
                                              "icon",
                                              "json_attributes_template",
                                              "json_attributes_topic",
                                              "name",
                                              "object_id",
                                              "off_delay",
                                              "origin",
                                              "payload_available",
                                              "payload_not_available",
                                              "payload_off",
                                              "payload_on",
                                              "qos",
                                              "state_topic",
                                              "unique_id",
                                              "value_template"};
const std::set<std::string> kButtonKeys{"availability",
                                        "availability_mode",
                                        "availability_template",
                                        "availability_topic",
                                        "command_template",
                                        "command_topic",
                                        "device",
                                        "device_class",
                                        "enabled_by_default",
                                        "encoding",
                                        "entity_category",
                                        "entity_picture",
                                        "icon",
                                        "json_attributes_template",
                                        "json_attributes_topic",
                                        "name",
                                        "object_id",
                                        "origin",
                                        "payload_available",
                                        "payload_not_available",
                                        "payload_press",
                                        "qos",
                                        "retain",
                                        "unique_id"};
// Keys allowed inside each entry of the "availability" list.
const std::set<std::string> kAvailabilityKeys{"payload_available", "payload_not_available", "topic",
                                              "value_template"};
// Keys allowed in the "device" block. sw_version is one of them, but it is checked separately to
// be absent.
const std::set<std::string> kDeviceKeys{"configuration_url", "connections",  "hw_version",
                                        "identifiers",       "manufacturer", "model",
                                        "model_id",          "name",         "serial_number",
                                        "suggested_area",    "sw_version",   "via_device"};
// Keys allowed in the "origin" block. Of these, "name" is required.
const std::set<std::string> kOriginKeys{"name", "sw_version", "support_url"};

// A non-empty unit is set so that unit_of_measurement is checked against the sensor keys as well.
// The regex can fix the prefix to "homeassistant" because the settings are copied from kSettings.
TEST(DiscoveryPayloadsTest, UseOnlyKeysAndValuesHomeAssistantDocuments) {
  // <discovery_prefix>/<component>/[<node_id>/]<object_id>/config, ids of [a-zA-Z0-9_-].
  const std::regex topic(
      "homeassistant/(sensor|binary_sensor|button)/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/config");
  DiscoverySettings settings = kSettings;
  settings.unit = "mR/h";
  for (const MqttMessage& message : DiscoveryMessages(kDevice, settings)) {
    std::smatch parts;
    // A topic that does not match fails at once, since parts[1] is needed below to choose the key
    // set.
    ASSERT_TRUE(std::regex_match(message.topic, parts, topic)) << message.topic;
    // The component named in the topic chooses the key set. For example,
    // ".../binary_sensor/.../alert/config" is checked against kBinarySensorKeys.
    const std::string component = parts[1];
    const std::set<std::string>& keys = component == "sensor"          ? kSensorKeys
                                        : component == "binary_sensor" ? kBinarySensorKeys
                                                                       : kButtonKeys;
    // parse throws on malformed JSON, which makes the test fail.
    const nlohmann::json config = nlohmann::json::parse(message.payload);
    for (const auto& [key, value] : config.items()) {
      EXPECT_EQ(keys.count(key), 1u) << key;
    }
    for (const auto& [key, value] : config["device"].items()) {
      EXPECT_EQ(kDeviceKeys.count(key), 1u) << key;
    }
    // Here the device block is the dosimeter, so a keeper version in it would be reported as
    // firmware it does not have.
    EXPECT_FALSE(config["device"].contains("sw_version"));  // not the dosimeter's firmware
    for (const auto& [key, value] : config["origin"].items()) {
      EXPECT_EQ(kOriginKeys.count(key), 1u) << key;
    }
    EXPECT_TRUE(config["origin"]["name"].is_string());  // the one it requires
    ASSERT_TRUE(config["availability"].is_array());
    for (const auto& item : config["availability"]) {
      for (const auto& [key, value] : item.items()) EXPECT_EQ(kAvailabilityKeys.count(key), 1u);
      EXPECT_TRUE(item["topic"].is_string());  // required in each
    }
    // Each config, including the keeper-only ones, uses mode "all". The entities that list only
    // one topic get the same result either way.
    EXPECT_EQ(config["availability_mode"], "all");
    // The device registry needs a unique_id and identifiers; a sensor needs its
    // state_topic, a button its command_topic.
    EXPECT_TRUE(config["unique_id"].is_string());
    EXPECT_TRUE(config["device"]["identifiers"].is_array());
    // Sensors and binary sensors read from state_topic. Buttons have none and write to
    // command_topic.
    EXPECT_TRUE(config[component == "button" ? "command_topic" : "state_topic"].is_string());
    if (config.contains("entity_category")) {
      EXPECT_EQ(config["entity_category"], "diagnostic");  // the only one sensors may have
    }
    // Only two entities carry a device_class: the alert as "safety" and the last-reading sensor as
    // "timestamp". Neither may also have a state_class.
    if (config.contains("device_class")) {
      EXPECT_EQ(config["device_class"], component == "binary_sensor" ? "safety" : "timestamp");
      EXPECT_FALSE(config.contains("state_class"));  // a time stamp is no measurement
    }
  }
}

// reading holds the fields in the order serial, id, time, text, value, period. kept and alert are
// passed next to it.
struct StateCase {
  Reading reading;
  std::int64_t kept;
  std::optional<bool> alert;
  const char* payload;
};

class StateMessageTest : public testing::TestWithParam<StateCase> {};

// The state topic is derived from the reading's serial, for example "a-b_c" gives
// "dosebridge/a-b_c/state".
TEST_P(StateMessageTest, IsTheNewestReadingAsJson) {
  const MqttMessage message = StateMessage(GetParam().reading, GetParam().kept, GetParam().alert);
  EXPECT_EQ(message.topic, "dosebridge/" + GetParam().reading.serial + "/state");
  EXPECT_EQ(message.payload, GetParam().payload);
}

// The first case shows that "radiation" comes from the double 0.12 and not from the text
// "0.1200000000000000". The second shows that 1023 is printed as "1023.0", that a negative id
// stays signed, and that time 0 still gives a full UTC timestamp. The third shows that period -1
// becomes null and that a nullopt alert leaves the "alert" key out altogether.
INSTANTIATE_TEST_SUITE_P(
    Cases, StateMessageTest,
    testing::Values(
        StateCase{{"0123456789abcd", 5, 1797069600, "0.1200000000000000", 0.12, 60},
                  2,
                  false,
                  R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,)"
                  R"("kept":2,"alert":"OFF"})"},
        StateCase{{"0123456789abcd", -128, 0, "1023", 1023, 1},
                  1,
                  true,
                  R"({"radiation":1023.0,"time":"1970-01-01T00:00:00Z","id":-128,"period":1,)"
                  R"("kept":1,"alert":"ON"})"},
        StateCase{{"a-b_c", 0, 1396440000, "10.23", 10.23, -1},
                  180,
                  std::nullopt,
                  R"({"radiation":10.23,"time":"2014-04-02T12:00:00Z","id":0,"period":null,)"
                  R"("kept":180})"}));

// A serial and whether SerialFitsTopics should accept it.
struct SerialCase {
  const char* serial;
  bool fits;
};

class SerialFitsTopicsTest : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialFitsTopicsTest, OnlyLettersDigitsUnderscoreAndHyphen) {
  EXPECT_EQ(SerialFitsTopics(GetParam().serial), GetParam().fits) << GetParam().serial;
}

// Accepted: only non-empty runs of ASCII letters, digits, '_' and '-'. The empty string is
// refused, as are the topic separator '/', the wildcards '+' and '#', a space, and bytes outside
// ASCII, even though every one of these could still be stored as a serial.
INSTANTIATE_TEST_SUITE_P(Cases, SerialFitsTopicsTest,
                         testing::Values(SerialCase{"0123456789abcd", true},
                                         SerialCase{"AZaz09_-", true}, SerialCase{"", false},
                                         SerialCase{"a/b", false}, SerialCase{"a+b", false},
                                         SerialCase{"a#", false}, SerialCase{"a b", false},
                                         SerialCase{"\xCE\xBC", false}));

}  // namespace
}  // namespace keeper
