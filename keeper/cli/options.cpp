#include "keeper/cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstring>

#include "keeper/cli/default_paths.h"

namespace keeper {
namespace {

enum OptionId {
  kDb = 1,
  kService,
  kListen,
  kWeb,
  kEvery,
  kSince,
  kFrom,
  kTo,
  kHelp,
  kUnit,
  kAlertAbove,
  kAlertRise,
  kAlertHysteresis
};
// Kept apart: they are checked together once all options are read.
enum MqttOptionId { kMqtt = 100, kMqttPass, kMqttCa };

bool ParseEpoch(const char* text, std::int64_t* value) {
  const char* end = text + std::strlen(text);
  const auto [stop, error] = std::from_chars(text, end, *value);
  return *text != '\0' && error == std::errc() && stop == end && *value >= 0;
}

// A finite number, at least `minimum` (strictly above when `strict`), written whole.
std::optional<double> ParseNumber(const std::string& text, double minimum, bool strict) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return {};
  if (value < minimum || (strict && value == minimum)) return {};
  return value;
}

// --since and --from name the same start: one of them, once.
std::string ApplyRange(int id, const std::string& text, bool* start_seen, KeeperOptions* options) {
  const std::string name = id == kSince ? "--since" : id == kFrom ? "--from" : "--to";
  std::int64_t value = 0;
  if (!ParseEpoch(text.c_str(), &value)) return "bad " + name + ": " + text;
  if (id == kTo) {
    if (options->to) return "--to given twice";
    options->to = value;
    return "";
  }
  if (*start_seen) return "give one of --since and --from, once";
  *start_seen = true;
  options->since = value;
  return "";
}

std::string ApplyOption(int id, const char* value, bool exporting, bool* start_seen,
                        KeeperOptions* options) {
  const std::string text = value ? value : "";
  switch (id) {
    case kDb:
      if (text.empty()) return "--db needs a path";
      options->db_path = text;
      return "";
    case kHelp:
      options->mode = KeeperOptions::Mode::kHelp;
      return "";
    case kSince:
    case kFrom:
    case kTo:
      if (!exporting) return "--since, --from and --to belong to export";
      return ApplyRange(id, text, start_seen, options);
    default:
      break;
  }
  if (exporting) return "export takes only --db, --since, --from and --to";
  switch (id) {
    case kService:
    case kListen: {
      const auto address = ParseHostPort(text);
      if (!address) return "bad address (HOST:PORT): " + text;
      if (id == kService && address->port == "0") return "bad --service port: " + text;
      (id == kService ? options->service : options->listen) = *address;
      return "";
    }
    case kWeb:
      if (text.empty()) return "--web needs a folder";
      options->web_dir = text;
      return "";
    case kEvery:
      options->every = ParseDuration(text);
      return options->every ? "" : "bad --every (e.g. 30s, 10m, 2h): " + text;
    case kUnit:
      if (text.empty()) return "--unit needs a text (e.g. μSv/h)";
      options->unit = text;
      return "";
    case kAlertAbove:
      options->alert_above = ParseNumber(text, 0, false);
      return options->alert_above ? "" : "bad --alert-above (a number, e.g. 0.5): " + text;
    case kAlertRise:
      options->alert_rise = ParseNumber(text, 1, true);
      return options->alert_rise ? "" : "bad --alert-rise (a factor above 1, e.g. 3): " + text;
    case kAlertHysteresis: {
      const std::optional<double> hysteresis = ParseNumber(text, 0, false);
      if (!hysteresis) return "bad --alert-hysteresis (a number, e.g. 0.05): " + text;
      options->alert_hysteresis = *hysteresis;
      return "";
    }
    default:
      return "unknown option";
  }
}

std::string NoteMqttWord(int id, const char* value, MqttWords* words) {
  const std::string text = value ? value : "";
  if (text.empty()) return "an MQTT option needs a value";
  (id == kMqtt ? words->url : id == kMqttPass ? words->password_file : words->ca_file) = text;
  return "";
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  int first = 1;
  const bool exporting = argc > 1 && std::strcmp(argv[1], "export") == 0;
  if (exporting) {
    parsed.options.mode = KeeperOptions::Mode::kExport;
    first = 2;
  }
  static const option kOptions[] = {
      {"db", required_argument, nullptr, kDb},
      {"service", required_argument, nullptr, kService},
      {"listen", required_argument, nullptr, kListen},
      {"web", required_argument, nullptr, kWeb},
      {"every", required_argument, nullptr, kEvery},
      {"since", required_argument, nullptr, kSince},
      {"unit", required_argument, nullptr, kUnit},
      {"alert-above", required_argument, nullptr, kAlertAbove},
      {"alert-rise", required_argument, nullptr, kAlertRise},
      {"alert-hysteresis", required_argument, nullptr, kAlertHysteresis},
      {"from", required_argument, nullptr, kFrom},
      {"to", required_argument, nullptr, kTo},
      {"help", no_argument, nullptr, kHelp},
      {"mqtt", required_argument, nullptr, kMqtt},
      {"mqtt-password-file", required_argument, nullptr, kMqttPass},
      {"mqtt-tls", required_argument, nullptr, kMqttCa},
      {nullptr, 0, nullptr, 0}};
  // getopt_long works on argv from index 1: hand it the part after the subcommand.
  const int count = argc - first + 1;
  char** args = argv + first - 1;
  bool start_seen = false;
  optind = 0;  // resets getopt, also for a second parse in the same process
  opterr = 0;  // we say what is wrong ourselves
  MqttWords mqtt_words;
  for (;;) {
    const int id = getopt_long(count, args, "+", kOptions, nullptr);
    if (id == -1) break;
    if (id == '?' || id == ':') {
      parsed.error = std::string("bad option: ") + args[optind - 1];
      return parsed;
    }
    if (id >= kMqtt && exporting) {
      parsed.error = "export takes only --db, --since, --from and --to";
    } else {
      parsed.error = id >= kMqtt ? NoteMqttWord(id, optarg, &mqtt_words)
                                 : ApplyOption(id, optarg, exporting, &start_seen, &parsed.options);
    }
    if (!parsed.error.empty()) return parsed;
  }
  if (optind < count) parsed.error = std::string("unexpected argument: ") + args[optind];
  const KeeperOptions& options = parsed.options;
  if (parsed.error.empty() && options.to && *options.to <= options.since) {
    parsed.error = "--to must be after --since/--from";
  }
  if (parsed.error.empty()) parsed.error = MakeMqttTarget(mqtt_words, &parsed.options.mqtt);
  return parsed;
}

std::string UsageText() {
  return "usage: dosebridge-keeper [--db PATH] [--service HOST:PORT] [--listen HOST:PORT]\n"
         "                         [--web DIR] [--every DURATION] [--unit TEXT]\n"
         "                         [--alert-above VALUE] [--alert-rise FACTOR]\n"
         "                         [--alert-hysteresis VALUE]\n"
         "                         [--mqtt URL [--mqtt-password-file FILE] [--mqtt-tls CAFILE]]\n"
         "       dosebridge-keeper export [--db PATH] [--from EPOCH] [--to EPOCH]\n"
         "\n"
         "Keeps every reading that dosebridge shows in an SQLite database and serves\n"
         "the history on http://localhost:5001.\n"
         "  --db PATH            database (default " +
         std::string(DefaultDatabaseHint()) +
         ")\n"
         "  --service HOST:PORT  the dosebridge service (default localhost:5000)\n"
         "  --listen HOST:PORT   where to serve (default localhost:5001; port 0 picks one)\n"
         "  --web DIR            the viewer's files (default: the installed ones)\n"
         "  --every DURATION     poll at this interval (e.g. 30s, 10m, 2h) instead of the\n"
         "                       schedule that follows the device's logging period\n"
         "  --unit TEXT          the unit of the device's numbers (e.g. μSv/h), for the\n"
         "                       viewer and the metrics; none is claimed without it\n"
         "  --alert-above VALUE  alert while readings are above VALUE\n"
         "  --alert-rise FACTOR  alert while readings are above FACTOR times the mean of\n"
         "                       the 24 hours before them\n"
         "  --alert-hysteresis VALUE  an alert starts above the threshold + VALUE and\n"
         "                       ends at or below the threshold - VALUE (on the factor\n"
         "                       for --alert-rise; default 0)\n"
         "  --mqtt mqtt://[USER@]HOST[:PORT]\n"
         "                       report to Home Assistant through this MQTT broker\n"
         "                       (mqtts:// for TLS; port 1883, or 8883 with TLS)\n"
         "  --mqtt-password-file FILE  the broker's password: the file's first line\n"
         "  --mqtt-tls CAFILE    TLS, trusting the certificate authorities in CAFILE\n"
         "  export               write the kept readings as CSV to stdout\n"
         "  --from EPOCH         export only readings from this time (seconds) on\n"
         "                       (--since EPOCH: the same)\n"
         "  --to EPOCH           export only readings before this time\n";
}

}  // namespace keeper
