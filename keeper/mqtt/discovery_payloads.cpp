#include "keeper/mqtt/discovery_payloads.h"

#include <time.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "keeper/base/utc_calendar.h"

namespace keeper {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kDiscoveryPrefix[] = "homeassistant";
constexpr char kIdPrefix[] = "dosebridge_";
constexpr char kIcon[] = "mdi:radioactive";
// The device decodes its values with at most two decimals.
constexpr int kDisplayPrecision = 2;
constexpr char kAlertOn[] = "ON";  // Home Assistant's default payload_on and payload_off
constexpr char kAlertOff[] = "OFF";

std::string NodeId(const std::string& serial) {
  return kIdPrefix + serial;
}

std::string ConfigTopic(const std::string& component, const std::string& serial,
                        const std::string& object) {
  return std::string(kDiscoveryPrefix) + "/" + component + "/" + NodeId(serial) + "/" + object +
         "/config";
}

// The members every entity of the device shares.
Json EntityBase(const DiscoveredDevice& device, const std::string& name, const std::string& object,
                const std::string& value_template) {
  Json entity;
  entity["name"] = name;
  entity["unique_id"] = NodeId(device.serial) + "_" + object;
  entity["state_topic"] = StateTopic(device.serial);
  entity["value_template"] = value_template;
  return entity;
}

void AddDeviceAndAvailability(const DiscoveredDevice& device, const std::string& sw_version,
                              Json* entity) {
  (*entity)["device"] = Json{{"identifiers", Json::array({NodeId(device.serial)})},
                             {"name", "Dosimeter " + device.serial},
                             {"model", device.model},
                             {"sw_version", sw_version}};
  (*entity)["availability_topic"] = kAvailabilityTopic;
}

std::string Text(const Json& json) {
  // A unit typed in another encoding must not stop the keeper.
  return json.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string UtcTimeText(std::int64_t seconds) {
  const time_t t = static_cast<time_t>(seconds);
  tm utc{};
  ToUtcCalendar(t, &utc);
  char text[32];
  strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

}  // namespace

bool SerialFitsTopics(const std::string& serial) {
  return !serial.empty() && std::all_of(serial.begin(), serial.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
  });
}

std::string StateTopic(const std::string& serial) {
  return "dosebridge/" + serial + "/state";
}

std::vector<MqttMessage> DiscoveryMessages(const DiscoveredDevice& device, const std::string& unit,
                                           const std::string& sw_version) {
  // No device_class: Home Assistant has none for radiation, and a wrong one
  // makes the entity unavailable.
  Json radiation = EntityBase(device, "Radiation", "radiation", "{{ value_json.radiation }}");
  radiation["state_class"] = "measurement";
  radiation["suggested_display_precision"] = kDisplayPrecision;
  if (!unit.empty()) radiation["unit_of_measurement"] = unit;
  AddDeviceAndAvailability(device, sw_version, &radiation);
  radiation["icon"] = kIcon;

  Json alert = EntityBase(device, "Alert", "alert", "{{ value_json.alert }}");
  alert["device_class"] = "safety";  // on means unsafe
  alert["payload_on"] = kAlertOn;
  alert["payload_off"] = kAlertOff;
  AddDeviceAndAvailability(device, sw_version, &alert);

  Json last = EntityBase(device, "Last reading", "last_reading", "{{ value_json.time }}");
  last["device_class"] = "timestamp";
  last["entity_category"] = "diagnostic";
  AddDeviceAndAvailability(device, sw_version, &last);

  return {{ConfigTopic("sensor", device.serial, "radiation"), Text(radiation)},
          {ConfigTopic("binary_sensor", device.serial, "alert"), Text(alert)},
          {ConfigTopic("sensor", device.serial, "last_reading"), Text(last)}};
}

MqttMessage StateMessage(const Reading& newest, bool alert) {
  Json state;
  state["radiation"] = newest.radiation_value;
  state["time"] = UtcTimeText(newest.time);
  state["id"] = newest.id;
  if (newest.period >= 0) {
    state["period"] = newest.period;
  } else {
    state["period"] = nullptr;  // not known
  }
  state["alert"] = alert ? kAlertOn : kAlertOff;
  return {StateTopic(newest.serial), Text(state)};
}

}  // namespace keeper
