#include "keeper/mqtt/discovery_payloads.h"

#include <time.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "keeper/base/utc_calendar.h"
#include "keeper/mqtt/mqtt_target.h"

namespace keeper {
namespace {

using Json = nlohmann::ordered_json;

constexpr char kTopicRoot[] = "dosebridge/";
constexpr char kIdPrefix[] = "dosebridge_";
constexpr char kKeeperName[] = "dosebridge-keeper";
constexpr char kIcon[] = "mdi:radioactive";
constexpr char kKeptIcon[] = "mdi:database";
constexpr char kPollIcon[] = "mdi:refresh";
// The device decodes its values with at most two decimals.
constexpr int kDisplayPrecision = 2;
constexpr char kAlertOn[] = "ON";  // Home Assistant's default payload_on and payload_off
constexpr char kAlertOff[] = "OFF";
// Every availability topic must say online for the entity to be available.
constexpr char kAvailabilityMode[] = "all";

std::string DeviceId(const std::string& serial) {
  return kIdPrefix + serial;
}

std::string ConfigTopic(const DiscoverySettings& settings, const std::string& component,
                        const std::string& serial, const std::string& object) {
  return settings.prefix + "/" + component + "/" + DeviceId(serial) + "/" + object + "/config";
}

Json Entity(const DiscoveredDevice& device, const std::string& name, const std::string& object) {
  Json entity;
  entity["name"] = name;
  entity["unique_id"] = DeviceId(device.serial) + "_" + object;
  return entity;
}

// An entity that shows a part of the state.
Json StateEntity(const DiscoveredDevice& device, const std::string& name, const std::string& object,
                 const std::string& value_template) {
  Json entity = Entity(device, name, object);
  entity["state_topic"] = StateTopic(device.serial);
  entity["value_template"] = value_template;
  return entity;
}

// `of_device`: the entity tells of the dosimeter, which must be available too;
// otherwise it tells of the keeper alone.
void AddCommonMembers(const DiscoveredDevice& device, const DiscoverySettings& settings,
                      bool of_device, Json* entity) {
  Json availability = Json::array({Json{{"topic", KeeperStatusTopic(settings.node_id)}}});
  if (of_device) availability.push_back(Json{{"topic", AvailabilityTopic(device.serial)}});
  (*entity)["availability"] = availability;
  (*entity)["availability_mode"] = kAvailabilityMode;
  Json info{{"identifiers", Json::array({DeviceId(device.serial)})},
            {"name", "Dosimeter " + device.serial}};
  if (!device.model.empty()) info["model"] = device.model;
  info["serial_number"] = device.serial;
  (*entity)["device"] = info;
  (*entity)["origin"] = Json{{"name", kKeeperName}, {"sw_version", settings.keeper_version}};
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
  return FitsTopicLevel(serial);
}

std::vector<std::string> HomeAssistantStatusTopics(const std::string& prefix) {
  std::vector<std::string> topics{prefix + "/status"};
  const std::string birth = std::string(kDefaultDiscoveryPrefix) + "/status";
  if (topics.front() != birth) topics.push_back(birth);
  return topics;
}

std::string KeeperStatusTopic(const std::string& node_id) {
  return kTopicRoot + node_id + "/status";
}

std::string AvailabilityTopic(const std::string& serial) {
  return kTopicRoot + serial + "/availability";
}

std::string StateTopic(const std::string& serial) {
  return kTopicRoot + serial + "/state";
}

std::string PollTopic(const std::string& serial) {
  return kTopicRoot + serial + "/poll";
}

std::vector<MqttMessage> DiscoveryMessages(const DiscoveredDevice& device,
                                           const DiscoverySettings& settings) {
  // No device_class: Home Assistant has none for radiation, and a wrong one
  // makes the entity unavailable.
  Json radiation = StateEntity(device, "Radiation", "radiation", "{{ value_json.radiation }}");
  radiation["state_class"] = "measurement";
  radiation["suggested_display_precision"] = kDisplayPrecision;
  if (!settings.unit.empty()) radiation["unit_of_measurement"] = settings.unit;
  radiation["icon"] = kIcon;
  AddCommonMembers(device, settings, true, &radiation);

  std::string alert_config;  // without a threshold it would always say "Safe"
  if (settings.alert) {
    Json alert = StateEntity(device, "Alert", "alert", "{{ value_json.alert }}");
    alert["device_class"] = "safety";  // on means unsafe
    alert["payload_on"] = kAlertOn;
    alert["payload_off"] = kAlertOff;
    AddCommonMembers(device, settings, true, &alert);
    alert_config = Text(alert);
  }

  Json last = StateEntity(device, "Last reading", "last_reading", "{{ value_json.time }}");
  last["device_class"] = "timestamp";
  last["entity_category"] = "diagnostic";
  AddCommonMembers(device, settings, true, &last);

  // The keeper's own knowledge: true while the dosimeter is away.
  Json kept = StateEntity(device, "Readings kept", "readings_kept", "{{ value_json.kept }}");
  kept["entity_category"] = "diagnostic";
  kept["icon"] = kKeptIcon;
  AddCommonMembers(device, settings, false, &kept);

  // Also while the dosimeter is away: a press tells at once whether it is back.
  Json poll = Entity(device, "Poll now", "poll_now");
  poll["command_topic"] = PollTopic(device.serial);
  poll["payload_press"] = kPressPayload;
  poll["icon"] = kPollIcon;
  AddCommonMembers(device, settings, false, &poll);

  return {{ConfigTopic(settings, "sensor", device.serial, "radiation"), Text(radiation)},
          {ConfigTopic(settings, "binary_sensor", device.serial, "alert"), alert_config},
          {ConfigTopic(settings, "sensor", device.serial, "last_reading"), Text(last)},
          {ConfigTopic(settings, "sensor", device.serial, "readings_kept"), Text(kept)},
          {ConfigTopic(settings, "button", device.serial, "poll_now"), Text(poll)}};
}

MqttMessage StateMessage(const Reading& newest, std::int64_t kept, std::optional<bool> alert) {
  Json state;
  state["radiation"] = newest.radiation_value;
  state["time"] = UtcTimeText(newest.time);
  state["id"] = newest.id;
  if (newest.period >= 0) {
    state["period"] = newest.period;
  } else {
    state["period"] = nullptr;  // not known
  }
  state["kept"] = kept;
  if (alert) state["alert"] = *alert ? kAlertOn : kAlertOff;
  return {StateTopic(newest.serial), Text(state)};
}

}  // namespace keeper
