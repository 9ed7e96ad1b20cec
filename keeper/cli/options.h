// The command line of dosebridge-keeper.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "keeper/base/duration_text.h"
#include "keeper/base/host_port.h"
#include "keeper/cli/config_file.h"
#include "keeper/mqtt/mqtt_target.h"

namespace keeper {

struct KeeperOptions {
  enum class Mode { kRun, kExport, kHelp, kVersion };
  Mode mode = Mode::kRun;
  std::string config_path;  // --config; empty: the default place
  std::string db_path;      // empty: the default place
  HostPort service{"localhost", "5000"};
  HostPort listen{"localhost", "5001"};
  std::string web_dir;                        // empty: the default place
  std::optional<std::chrono::seconds> every;  // overrides the schedule
  std::int64_t since = 0;             // export: readings from this time on (--since, --from)
  std::optional<std::int64_t> to;     // export: readings before this time
  std::string unit;                   // empty: no unit is claimed
  std::optional<MqttTarget> mqtt;     // where Home Assistant hears of readings
  std::optional<double> alert_above;  // alert above this radiation value
  std::optional<double> alert_rise;   // alert above this factor × the 24-hour mean
  double alert_hysteresis = 0;        // episodes start above and end below by this
};

struct ParsedOptions {
  KeeperOptions options;
  std::string error;           // non-empty: the command line or the file was bad
  bool error_in_file = false;  // the error names the file and line
};

// The command line, over the settings of `file`: each setting is read as its
// long option, and one given on the command line wins. Export takes only the
// file's `db`.
ParsedOptions ParseOptions(int argc, char** argv, const ConfigFile& file = {});
std::string UsageText();

}  // namespace keeper
