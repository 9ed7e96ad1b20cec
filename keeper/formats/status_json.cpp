/*
 * Builds the status answer as one ordered JSON object, so its members keep the order they are set
 * in: the alert options, the last poll, one entry per device, and the notices. The last poll feeds
 * every device's age from AgeOf, so a failed poll marks them all stale.
 */
#include "keeper/formats/status_json.h"

#include <nlohmann/json.hpp>

#include "keeper/formats/reading_age.h"

namespace keeper {
namespace {

nlohmann::ordered_json OrNull(const std::optional<double>& value) {
  return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

std::string StatusJson(const KeeperStatus& status) {
  nlohmann::ordered_json body;
  // An empty unit goes out as null rather than as an empty string.
  body["Unit"] =
      status.unit.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(status.unit);
  body["AlertAbove"] = OrNull(status.alert_above);
  body["AlertRise"] = OrNull(status.alert_rise);
  if (status.last_poll) {
    body["LastPoll"] = {{"Outcome", status.last_poll->outcome},
                        {"Status", status.last_poll->status},
                        {"At", status.last_poll->at}};
  } else {
    body["LastPoll"] = nullptr;
  }
  body["Devices"] = nlohmann::ordered_json::array();
  for (const SerialSummary& device : status.devices) {
    // A failed last poll makes this device stale whatever its age. Otherwise it turns stale after
    // more than kStalePeriods logging periods with nothing new: with a 10-minute period, beyond
    // 1800 seconds.
    const ReadingAge age = AgeOf(device, status.last_poll, status.now);
    body["Devices"].push_back({{"serial", device.serial},
                               {"time", device.newest_time},
                               {"radiation", device.newest_radiation},
                               {"period", device.newest_period},
                               {"alert", status.alerting.count(device.serial) > 0},
                               {"age_seconds", age.seconds},
                               {"stale", age.stale},
                               {"stale_reason", age.stale ? nlohmann::ordered_json(age.reason)
                                                          : nlohmann::ordered_json(nullptr)}});
  }
  // With no notices this is an empty array, never null.
  body["Notices"] = nlohmann::ordered_json::array();
  for (const StatusNotice& notice : status.notices) {
    body["Notices"].push_back({{"id", notice.id},
                               {"serial", notice.serial},
                               {"alert", notice.alert},
                               {"summary", notice.summary},
                               {"body", notice.body}});
  }
  // A unit given in another encoding than UTF-8 must not stop the answer.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace keeper
