#include "keeper/mqtt/discovery_payloads.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace keeper {
namespace {

const DiscoveredDevice kDevice{"0123456789abcd", "1212"};

TEST(DiscoveryPayloadsTest, RadiationAlertAndLastReadingWithoutAUnit) {
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, "", "0.1.0");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0].topic, "homeassistant/sensor/dosebridge_0123456789abcd/radiation/config");
  EXPECT_EQ(
      messages[0].payload,
      R"({"name":"Radiation","unique_id":"dosebridge_0123456789abcd_radiation",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.radiation }}",)"
      R"("state_class":"measurement","suggested_display_precision":2,)"
      R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
      R"("model":"1212","sw_version":"0.1.0"},"availability_topic":"dosebridge/status",)"
      R"("icon":"mdi:radioactive"})");
  EXPECT_EQ(messages[1].topic,
            "homeassistant/binary_sensor/dosebridge_0123456789abcd/alert/config");
  EXPECT_EQ(
      messages[1].payload,
      R"({"name":"Alert","unique_id":"dosebridge_0123456789abcd_alert",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.alert }}",)"
      R"("device_class":"safety","payload_on":"ON","payload_off":"OFF",)"
      R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
      R"("model":"1212","sw_version":"0.1.0"},"availability_topic":"dosebridge/status"})");
  EXPECT_EQ(messages[2].topic,
            "homeassistant/sensor/dosebridge_0123456789abcd/last_reading/config");
  EXPECT_EQ(
      messages[2].payload,
      R"({"name":"Last reading","unique_id":"dosebridge_0123456789abcd_last_reading",)"
      R"("state_topic":"dosebridge/0123456789abcd/state","value_template":"{{ value_json.time }}",)"
      R"("device_class":"timestamp","entity_category":"diagnostic",)"
      R"("device":{"identifiers":["dosebridge_0123456789abcd"],"name":"Dosimeter 0123456789abcd",)"
      R"("model":"1212","sw_version":"0.1.0"},"availability_topic":"dosebridge/status"})");
}

TEST(DiscoveryPayloadsTest, TheUnitGoesToTheRadiationSensorExactlyAsGiven) {
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, "\xCE\xBCSv/h", "0.1.0");
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_NE(messages[0].payload.find(
                "\"suggested_display_precision\":2,\"unit_of_measurement\":\"\xCE\xBCSv/h\","),
            std::string::npos)
      << messages[0].payload;
  EXPECT_EQ(messages[1].payload.find("unit_of_measurement"), std::string::npos);
  EXPECT_EQ(messages[2].payload.find("unit_of_measurement"), std::string::npos);
}

TEST(DiscoveryPayloadsTest, AUnitInAnotherEncodingIsReplacedNotThrown) {
  const std::vector<MqttMessage> messages = DiscoveryMessages(kDevice, "\xB5Sv/h", "0.1.0");
  EXPECT_NE(messages[0].payload.find("\"unit_of_measurement\":\"\xEF\xBF\xBDSv/h\""),
            std::string::npos)
      << messages[0].payload;
}

// Home Assistant's documented configuration variables of MQTT sensors and
// binary sensors (home-assistant.io, integrations sensor.mqtt and
// binary_sensor.mqtt), typed from the documentation; discovery ignores
// unknown keys, so a misspelt one would fail silently there.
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
                                              "payload_available",
                                              "payload_not_available",
                                              "payload_off",
                                              "payload_on",
                                              "qos",
                                              "state_topic",
                                              "unique_id",
                                              "value_template"};
const std::set<std::string> kDeviceKeys{"configuration_url", "connections",  "hw_version",
                                        "identifiers",       "manufacturer", "model",
                                        "model_id",          "name",         "serial_number",
                                        "suggested_area",    "sw_version",   "via_device"};

TEST(DiscoveryPayloadsTest, UseOnlyKeysAndValuesHomeAssistantDocuments) {
  // <discovery_prefix>/<component>/[<node_id>/]<object_id>/config, ids of [a-zA-Z0-9_-].
  const std::regex topic(
      "homeassistant/(sensor|binary_sensor)/[a-zA-Z0-9_-]+/[a-zA-Z0-9_-]+/config");
  for (const MqttMessage& message : DiscoveryMessages(kDevice, "mR/h", "0.1.0")) {
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(message.topic, parts, topic)) << message.topic;
    const bool binary = parts[1] == "binary_sensor";
    const nlohmann::json config = nlohmann::json::parse(message.payload);
    for (const auto& [key, value] : config.items()) {
      EXPECT_EQ((binary ? kBinarySensorKeys : kSensorKeys).count(key), 1u) << key;
    }
    for (const auto& [key, value] : config["device"].items()) {
      EXPECT_EQ(kDeviceKeys.count(key), 1u) << key;
    }
    // The device registry needs a unique_id and identifiers; state_topic is required.
    EXPECT_TRUE(config["unique_id"].is_string());
    EXPECT_TRUE(config["device"]["identifiers"].is_array());
    EXPECT_TRUE(config["state_topic"].is_string());
    if (config.contains("entity_category")) {
      EXPECT_EQ(config["entity_category"], "diagnostic");  // the only one sensors may have
    }
    if (config.contains("device_class")) {
      EXPECT_EQ(config["device_class"], binary ? "safety" : "timestamp");
      EXPECT_FALSE(config.contains("state_class"));  // a time stamp is no measurement
    }
  }
}

struct StateCase {
  Reading reading;
  bool alert;
  const char* payload;
};

class StateMessageTest : public testing::TestWithParam<StateCase> {};

TEST_P(StateMessageTest, IsTheNewestReadingAsJson) {
  const MqttMessage message = StateMessage(GetParam().reading, GetParam().alert);
  EXPECT_EQ(message.topic, "dosebridge/" + GetParam().reading.serial + "/state");
  EXPECT_EQ(message.payload, GetParam().payload);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StateMessageTest,
    testing::Values(
        StateCase{
            {"0123456789abcd", 5, 1797069600, "0.1200000000000000", 0.12, 60},
            false,
            R"({"radiation":0.12,"time":"2026-12-12T10:00:00Z","id":5,"period":60,"alert":"OFF"})"},
        StateCase{
            {"0123456789abcd", -128, 0, "1023", 1023, 1},
            true,
            R"({"radiation":1023.0,"time":"1970-01-01T00:00:00Z","id":-128,"period":1,"alert":"ON"})"},
        StateCase{
            {"a-b_c", 0, 1396440000, "10.23", 10.23, -1},
            false,
            R"({"radiation":10.23,"time":"2014-04-02T12:00:00Z","id":0,"period":null,"alert":"OFF"})"}));

struct SerialCase {
  const char* serial;
  bool fits;
};

class SerialFitsTopicsTest : public testing::TestWithParam<SerialCase> {};

TEST_P(SerialFitsTopicsTest, OnlyLettersDigitsUnderscoreAndHyphen) {
  EXPECT_EQ(SerialFitsTopics(GetParam().serial), GetParam().fits) << GetParam().serial;
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialFitsTopicsTest,
                         testing::Values(SerialCase{"0123456789abcd", true},
                                         SerialCase{"AZaz09_-", true}, SerialCase{"", false},
                                         SerialCase{"a/b", false}, SerialCase{"a+b", false},
                                         SerialCase{"a#", false}, SerialCase{"a b", false},
                                         SerialCase{"\xCE\xBC", false}));

}  // namespace
}  // namespace keeper
