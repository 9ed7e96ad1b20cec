/*
 * Turns a settings file and the command line into one KeeperOptions. ParseOptions rewrites each
 * file setting as a single "--name=value" word, puts those words before the command line's own
 * options, and runs getopt_long once over the merged list, so a later command-line word goes
 * through the same handler and overwrites the file's value. ApplyOption and ApplyRange handle the
 * plain options and the export range; MQTT words are only gathered in MqttWords and become a
 * target through MakeMqttTarget after every word is read. FileWords maps a word's index back to
 * its setting so that an error can name the file and line.
 */
#include "keeper/cli/options.h"

#include <getopt.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "keeper/cli/default_paths.h"
#include "keeper/mqtt/mqtt_tls.h"

namespace keeper {
namespace {

// getopt_long returns these values for the long options; they start at 1 and stay below '?' and
// ':', and all of them stay below kMqtt, which is how `id >= kMqtt` picks out the MQTT options.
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
  kAlertHysteresis,
  kConfig,
  kVersion
};
// Kept apart: they are checked together once all options are read.
enum MqttOptionId { kMqtt = 100, kMqttPass, kMqttCa, kMqttNodeId, kMqttPrefix };

// This table drives both getopt_long and SettableInFile, so an option added here with
// required_argument can also be set in the file. The all-null entry ends the table for
// getopt_long, and SettableInFile skips it through its null-name check.
constexpr option kOptions[] = {{"db", required_argument, nullptr, kDb},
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
                               {"version", no_argument, nullptr, kVersion},
                               {"config", required_argument, nullptr, kConfig},
                               {"mqtt", required_argument, nullptr, kMqtt},
                               {"mqtt-password-file", required_argument, nullptr, kMqttPass},
                               {"mqtt-tls", required_argument, nullptr, kMqttCa},
                               {"mqtt-node-id", required_argument, nullptr, kMqttNodeId},
                               {"mqtt-discovery-prefix", required_argument, nullptr, kMqttPrefix},
                               {nullptr, 0, nullptr, 0}};

// A file's setting names a long option with a value; the file cannot name another file.
bool SettableInFile(const std::string& name) {
  // For example "db" is settable, "help" is not because it takes no argument, "config" is excluded
  // by id, and "--db" with its dashes matches no entry.
  for (const option& o : kOptions) {
    if (o.name && name == o.name) return o.has_arg == required_argument && o.val != kConfig;
  }
  return false;
}

// Where the word at index `at` of the merged arguments came from: the file's
// settings sit at [first, first + count).
struct FileWords {
  // The index in the merged argv of the first file word: 1, or 2 after "export".
  int first = 0;
  std::vector<const ConfigSetting*> settings;
  const std::string* path = nullptr;
  // Command-line words give null, so their errors carry no file place. With first 2 and three
  // settings, indices 2, 3 and 4 give settings 0 to 2, and 5 gives null.
  const ConfigSetting* At(int at) const {
    return at >= first && at < first + static_cast<int>(settings.size()) ? settings[at - first]
                                                                         : nullptr;
  }
  // For example "keeper.conf:4: ", placed in front of the message.
  std::string Place(const ConfigSetting& s) const {
    return *path + ":" + std::to_string(s.line) + ": ";
  }
};

// from_chars takes no leading blank or plus sign, so " 5" and "+5" fail, as do "12x", "-5", an
// empty text and a number too large for int64.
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
  // The name is used only to word the error message.
  const std::string name = id == kSince ? "--since" : id == kFrom ? "--from" : "--to";
  std::int64_t value = 0;
  if (!ParseEpoch(text.c_str(), &value)) return "bad " + name + ": " + text;
  // The file cannot set --to because export skips every file setting but db, so "twice" refers
  // only to the command line.
  if (id == kTo) {
    if (options->to) return "--to given twice";
    options->to = value;
    return "";
  }
  // One flag covers both names, so "--since 5 --from 6" fails, and so does "--since 5 --since 6".
  if (*start_seen) return "give one of --since and --from, once";
  *start_seen = true;
  options->since = value;
  return "";
}

// Returns "" on success or one message. The first switch holds the options allowed in both modes,
// and every other option is refused in export mode. A repeated run option overwrites the earlier
// value, which is how the command line beats the file.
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
    case kVersion:
      options->mode = KeeperOptions::Mode::kVersion;
      return "";
    case kConfig:
      if (text.empty()) return "--config needs a file";
      options->config_path = text;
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
      // A port of 0 is kept for --listen, where it picks a free port, and refused for --service.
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
      // The result is stored before it is checked, but a bad value returns an error that ends the
      // parse.
      options->every = ParseDuration(text);
      return options->every ? "" : "bad --every (e.g. 30s, 10m, 2h): " + text;
    case kUnit:
      if (text.empty()) return "--unit needs a text (e.g. μSv/h)";
      options->unit = text;
      return "";
    case kAlertAbove:
      // --alert-above and --alert-hysteresis accept 0, while --alert-rise needs a factor strictly
      // above 1.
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

// Only records the text, with no checks beyond emptiness; MakeMqttTarget judges the words together
// later. The default branch is kMqttPrefix, and a repeated word replaces the earlier one.
std::string NoteMqttWord(int id, const char* value, MqttWords* words) {
  const std::string text = value ? value : "";
  if (text.empty()) return "an MQTT option needs a value";
  switch (id) {
    case kMqtt:
      words->url = text;
      break;
    case kMqttPass:
      words->password_file = text;
      break;
    case kMqttCa:
      words->ca_file = text;
      break;
    case kMqttNodeId:
      words->node_id = text;
      break;
    default:
      words->discovery_prefix = text;
      break;
  }
  return "";
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv, const ConfigFile& file) {
  ParsedOptions parsed;
  int first = 1;
  // "export" counts as the subcommand only as the very first argument.
  const bool exporting = argc > 1 && std::strcmp(argv[1], "export") == 0;
  if (exporting) {
    parsed.options.mode = KeeperOptions::Mode::kExport;
    first = 2;
  }
  // The file's settings go first as --name=value words: the command line's,
  // read later, win.
  FileWords from_file{first, {}, &file.path};
  // The merged argv points into these strings, so they must live through the getopt loop and not
  // be added to once merged is built.
  std::vector<std::string> file_words;
  for (const ConfigSetting& setting : file.settings) {
    if (!SettableInFile(setting.name)) {
      parsed.error = from_file.Place(setting) + "unknown option \"" + setting.name + "\"";
      parsed.error_in_file = true;
      return parsed;
    }
    // The name check comes before the export skip, so an unknown name fails even in export mode,
    // while a known one such as "listen" is dropped. Only the words that are pushed enter
    // from_file.settings, which keeps At's indices aligned with the words.
    if (exporting && setting.name != "db") continue;
    file_words.push_back("--" + setting.name + "=" + setting.value);
    from_file.settings.push_back(&setting);
  }
  // The program name and the subcommand come first, then the file words, then the rest of the
  // command line, then a null end. "keeper export --to 9" with db = x in the file gives [keeper,
  // export, --db=x, --to, 9].
  std::vector<char*> merged(argv, argv + first);
  for (std::string& word : file_words) merged.push_back(word.data());
  merged.insert(merged.end(), argv + first, argv + argc);
  merged.push_back(nullptr);
  argc = static_cast<int>(merged.size() - 1);
  argv = merged.data();

  // getopt_long works on argv from index 1: hand it the part after the subcommand.
  const int count = argc - first + 1;
  // In export mode args[0] is "export" and stands in for the program name, so getopt_long starts
  // at the word after it.
  char** args = argv + first - 1;
  bool start_seen = false;
  optind = 0;  // resets getopt, also for a second parse in the same process
  opterr = 0;  // we say what is wrong ourselves
  MqttWords mqtt_words;
  const ConfigSetting* mqtt_setting = nullptr;  // the file's last MQTT setting
  for (;;) {
    // The leading "+" stops at the first word that is not an option instead of reordering the
    // words, and the later check reports that word as unexpected.
    const int id = getopt_long(count, args, "+", kOptions, nullptr);
    if (id == -1) break;
    // Each file word is one "--name=value": the word just read.
    const ConfigSetting* setting = from_file.At(first - 1 + optind - 1);
    // Remembers the last file line that set an MQTT option, so that an error from MakeMqttTarget
    // after the loop can still name a place in the file.
    if (setting && id >= kMqtt) mqtt_setting = setting;
    // With opterr 0, getopt_long returns '?' for an unknown option or a missing value, and the
    // message quotes the word just read.
    if (id == '?' || id == ':') {
      parsed.error = std::string("bad option: ") + args[optind - 1];
    } else if (id >= kMqtt && exporting) {
      parsed.error = "export takes only --db, --since, --from and --to";
    } else {
      parsed.error = id >= kMqtt ? NoteMqttWord(id, optarg, &mqtt_words)
                                 : ApplyOption(id, optarg, exporting, &start_seen, &parsed.options);
    }
    if (!parsed.error.empty()) {
      if (setting) {
        parsed.error = from_file.Place(*setting) + parsed.error;
        parsed.error_in_file = true;
      }
      return parsed;
    }
  }
  // Only reached once the loop ends without error; a word left over here comes from the "+" stop.
  if (optind < count) parsed.error = std::string("unexpected argument: ") + args[optind];
  const KeeperOptions& options = parsed.options;
  // --to must be strictly later than the start, and the start defaults to 0, so "--to 0" fails.
  if (parsed.error.empty() && options.to && *options.to <= options.since) {
    parsed.error = "--to must be after --since/--from";
  }
  if (parsed.error.empty()) {
    // The MQTT target is built only when everything else is valid, and it is built from the merged
    // words of both sources.
    parsed.error = MakeMqttTarget(mqtt_words, &parsed.options.mqtt);
    if (!parsed.error.empty() && mqtt_setting) {
      parsed.error = from_file.Place(*mqtt_setting) + parsed.error;
      parsed.error_in_file = true;
    }
  }
  return parsed;
}

// The defaults in the text come from the platform's hint functions, and the MQTT lines come from
// the MQTT module.
std::string UsageText() {
  return "usage: dosebridge-keeper [--config FILE] [--db PATH] [--service HOST:PORT]\n"
         "                         [--listen HOST:PORT] [--web DIR] [--every DURATION]\n"
         "                         [--unit TEXT]\n"
         "                         [--alert-above VALUE] [--alert-rise FACTOR]\n"
         "                         [--alert-hysteresis VALUE]\n" +
         std::string(MqttUsageSynopsis()) +
         "                          [--mqtt-node-id ID] [--mqtt-discovery-prefix PREFIX]]\n"
         "       dosebridge-keeper export [--config FILE] [--db PATH] [--from EPOCH]\n"
         "                                [--to EPOCH]\n"
         "       dosebridge-keeper --version | --help\n"
         "\n"
         "Keeps every reading that dosebridge shows in an SQLite database and serves\n"
         "the history on http://localhost:5001.\n"
         "  --config FILE        options, one \"name = value\" a line, the names those of\n"
         "                       the options below without their dashes; the command\n"
         "                       line wins (default " +
         std::string(DefaultConfigHint()) +
         ",\n"
         "                       if it exists; export takes only its db)\n"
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
         "                       for --alert-rise; default 0)\n" +
         std::string(MqttUsageOptions()) +
         "  --mqtt-node-id ID    this keeper's name in its topics (letters, digits, _ and -;\n"
         "                       default: the host name)\n"
         "  --mqtt-discovery-prefix PREFIX  Home Assistant's discovery prefix\n"
         "                       (default homeassistant)\n"
         "  export               write the kept readings as CSV to stdout\n"
         "  --from EPOCH         export only readings from this time (seconds) on\n"
         "                       (--since EPOCH: the same)\n"
         "  --to EPOCH           export only readings before this time\n";
}

}  // namespace keeper
