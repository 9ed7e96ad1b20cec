/*
 * Turns the keeper's status JSON into the tooltip's words and the icon's look. Small readers treat
 * a missing or mistyped field as absent. A "no dosimeter" poll outcome comes first. Otherwise one
 * device is picked: one with an alert at a current reading, else the one with the newest reading.
 * Its reading is then worded as stale, as an alert with its threshold, or as plain running.
 */
#include "windows/tray/device_words.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "keeper/base/shown_number.h"

namespace tray {
namespace {

using Json = nlohmann::json;

// The service's status for "no dosimeter found", as the keeper passes it on.
constexpr int kNoDeviceStatus = 6;
constexpr char kDeviceStatusOutcome[] = "device status";
constexpr std::int64_t kMinute = 60;
constexpr std::int64_t kHour = 60 * kMinute;
constexpr std::int64_t kDay = 24 * kHour;

std::optional<double> NumberAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number()) return std::nullopt;
  return found->get<double>();
}

std::string TextAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_string() ? found->get<std::string>() : "";
}

bool TrueAt(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && found->is_boolean() && found->get<bool>();
}

// True only when LastPoll.Outcome is "device status" and LastPoll.Status is 6, given either as an
// integer or as the string "6".
bool NoDosimeter(const Json& status) {
  const auto last_poll = status.find("LastPoll");
  if (last_poll == status.end() || !last_poll->is_object()) return false;
  const auto code = last_poll->find("Status");
  if (TextAt(*last_poll, "Outcome") != kDeviceStatusOutcome || code == last_poll->end())
    return false;
  return (code->is_number_integer() && *code == kNoDeviceStatus) ||
         (code->is_string() && *code == std::to_string(kNoDeviceStatus));
}

std::string Counted(std::int64_t count, const char* word) {
  return std::to_string(count) + " " + word + (count == 1 ? "" : "s");
}

// The viewer's steps: "less than a minute", "12 minutes", "4 hours", "3 days".
std::string AgeWords(std::int64_t seconds) {
  // 59 seconds gives "less than a minute", 7199 gives "119 minutes", 7200 gives "2 hours", and
  // 172800 gives "2 days"; the counts are rounded down.
  if (seconds < kMinute) return "less than a minute";
  if (seconds < 2 * kHour) return Counted(seconds / kMinute, "minute");
  if (seconds < 2 * kDay) return Counted(seconds / kHour, "hour");
  return Counted(seconds / kDay, "day");
}

// What an alert is above, e.g. "0.5 μSv/h or 3 times the 24-hour mean".
std::string ThresholdWords(const Json& status, const std::string& unit) {
  const std::optional<double> above = NumberAt(status, "AlertAbove");
  const std::optional<double> rise = NumberAt(status, "AlertRise");
  const std::string rise_words = rise ? keeper::ShownNumber(*rise) + " times the 24-hour mean" : "";
  // Gives "" when neither AlertAbove nor AlertRise is a number.
  if (!above) return rise_words;
  return rise_words.empty() ? keeper::ShownWithUnit(*above, unit)
                            : keeper::ShownWithUnit(*above, unit) + " or " + rise_words;
}

// The device to speak of: one with an alert on at a current reading, else the
// one with the newest reading.
const Json* ShownDevice(const Json& status) {
  const auto devices = status.find("Devices");
  if (devices == status.end() || !devices->is_array()) return nullptr;
  const Json* shown = nullptr;
  for (const Json& device : *devices) {
    // A device without a numeric radiation is skipped. A device with no time counts as time 0, and
    // on equal times the earlier device is kept.
    if (!device.is_object() || !NumberAt(device, "radiation")) continue;
    if (TrueAt(device, "alert") && !TrueAt(device, "stale")) return &device;
    if (!shown || NumberAt(device, "time").value_or(0) > NumberAt(*shown, "time").value_or(0))
      shown = &device;
  }
  return shown;
}

}  // namespace

DeviceView ViewDevice(const std::string& status_json) {
  const Json status = Json::parse(status_json, nullptr, false);
  // Parsing does not throw here: a body that is not JSON, or is not an object, gives the empty
  // view.
  if (!status.is_object()) return {};
  if (NoDosimeter(status)) return {IconLook::kNoNewReading, kNoDosimeterWords};
  const Json* device = ShownDevice(status);
  if (!device) return {};
  const std::string unit = TextAt(status, "Unit");
  // ShownDevice returns only devices with a numeric radiation, so this optional holds a value.
  const std::string value = keeper::ShownWithUnit(*NumberAt(*device, "radiation"), unit);
  const std::optional<double> age = NumberAt(*device, "age_seconds");
  // A missing age counts as 0 seconds for the stale words; a fresh reading instead leaves its age
  // out, as shown below.
  const std::string age_words = AgeWords(static_cast<std::int64_t>(age.value_or(0)));
  // Stale is checked before alert, so a stale device with an alert on is grey and not red.
  if (TrueAt(*device, "stale")) {
    const std::string reason = TextAt(*device, "stale_reason");
    // An old alert is no longer news: grey, as in the viewer's banner.
    return {IconLook::kNoNewReading,
            "No new reading for " + age_words + ": " +
                (reason.empty() ? "the keeper has no new reading" : reason) + ". Last: " + value +
                (TrueAt(*device, "alert") ? ", alert on" : "")};
  }
  // For example, "0.12 mR/h, 3 minutes ago", or only the value when there is no age_seconds.
  const std::string reading = age ? value + ", " + age_words + " ago" : value;
  if (TrueAt(*device, "alert")) {
    const std::string threshold = ThresholdWords(status, unit);
    return {IconLook::kAlert, "Radiation alert: " + reading +
                                  (threshold.empty() ? "" : " (threshold " + threshold + ")")};
  }
  return {IconLook::kRunning, reading};
}

}  // namespace tray
