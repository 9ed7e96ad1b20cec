#include "windows/tray/device_words.h"

#include <nlohmann/json.hpp>

namespace tray {
namespace {

// The service's status for "no dosimeter found", as the keeper passes it on.
constexpr int kNoDeviceStatus = 6;
constexpr char kDeviceStatusOutcome[] = "device status";

}  // namespace

std::string DeviceWords(const std::string& status_json) {
  const nlohmann::json status = nlohmann::json::parse(status_json, nullptr, false);
  if (!status.is_object()) return "";
  const auto last_poll = status.find("LastPoll");
  if (last_poll == status.end() || !last_poll->is_object()) return "";
  const auto outcome = last_poll->find("Outcome");
  const auto code = last_poll->find("Status");
  if (outcome == last_poll->end() || code == last_poll->end() || *outcome != kDeviceStatusOutcome)
    return "";
  const bool no_device = (code->is_number_integer() && *code == kNoDeviceStatus) ||
                         (code->is_string() && *code == std::to_string(kNoDeviceStatus));
  return no_device ? kNoDosimeterWords : "";
}

}  // namespace tray
