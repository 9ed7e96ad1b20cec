// GET /api/status: the options that shape alerts, the last poll, each
// device's newest reading with its age and alert state, and each device's
// newest alert notice; for the viewer and the tray.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "keeper/store/reading_store.h"

namespace keeper {

struct LastPollStatus {
  std::string outcome;  // "ok", "no answer", ...
  int status = 0;       // the service's, or -1 with no readout
  std::int64_t at = 0;  // the keeper's time of the poll
};

// An alert notice as the desktop gets it, for those that show their own.
struct StatusNotice {
  std::string id;  // never the same for two notices, across the keeper's runs too
  std::string serial;
  bool alert = false;  // an alert is on; false: it ended
  std::string summary;
  std::string body;
};

struct KeeperStatus {
  std::string unit;  // empty: null
  std::optional<double> alert_above;
  std::optional<double> alert_rise;
  std::optional<LastPollStatus> last_poll;
  std::vector<SerialSummary> devices;  // by serial, ascending
  std::set<std::string> alerting;      // serials with an alert on
  std::int64_t now = 0;                // the keeper's time, for the readings' age
  std::vector<StatusNotice> notices;   // oldest first
};

std::string StatusJson(const KeeperStatus& status);

}  // namespace keeper
