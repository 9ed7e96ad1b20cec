/*
 * Drives ParseOptions the way a program entry point would, with argv built from word lists, and
 * checks both the KeeperOptions it fills and the error text it returns. The first group covers the
 * defaults, each run and export option, the MQTT broker URL with its password and CA files, and
 * inputs that must be refused with a non-empty error. The second group also passes a ConfigFile of
 * name, value and line settings. It checks that a file setting means the same as its long option,
 * that the command line overrides it, and that errors from the file name the file and line. A
 * global gtest environment writes the files the MQTT cases read before any test runs.
 */
#include "keeper/cli/options.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <vector>

namespace keeper {
namespace {

// Puts a program name in front so the words land at argv[1] onward, as on a real command line;
// argc counts that name but not the closing null pointer. The char pointers point into words,
// which is a by-value copy that lives until ParseOptions returns.
ParsedOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "dosebridge-keeper");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  // argv[argc] is null, as in a real main.
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(OptionsTest, DefaultsToLocalhostPorts) {
  // With no words the keeper runs in the default mode against localhost:5000 and serves on
  // localhost:5001. The database path and unit are empty strings, every and the two alert
  // thresholds are empty optionals, and hysteresis is 0.
  const ParsedOptions parsed = Parse({});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.mode, KeeperOptions::Mode::kRun);
  EXPECT_EQ(parsed.options.service.host, "localhost");
  EXPECT_EQ(parsed.options.service.port, "5000");
  EXPECT_EQ(parsed.options.listen.host, "localhost");
  EXPECT_EQ(parsed.options.listen.port, "5001");
  EXPECT_EQ(parsed.options.db_path, "");
  EXPECT_FALSE(parsed.options.every);
  EXPECT_EQ(parsed.options.unit, "");
  EXPECT_FALSE(parsed.options.alert_above);
  EXPECT_FALSE(parsed.options.alert_rise);
  EXPECT_EQ(parsed.options.alert_hysteresis, 0.0);
}

TEST(OptionsTest, ReadsUnitAndAlertsExactly) {
  const ParsedOptions parsed = Parse({"--unit", "\u03bcSv/h", "--alert-above=0.5", "--alert-rise",
                                      "3", "--alert-hysteresis", "0.05"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.alert_hysteresis, 0.05);
  EXPECT_EQ(parsed.options.unit, "\xce\xbcSv/h");
  EXPECT_EQ(parsed.options.alert_above, 0.5);
  EXPECT_EQ(parsed.options.alert_rise, 3.0);
}

TEST(OptionsTest, ReadsEveryOption) {
  // A bracketed IPv6 listen address loses its brackets: "[::1]:0" gives host "::1" and port "0",
  // so --listen accepts port 0 although --service refuses it (see BadOptionsTest). "2h" becomes 2
  // × 3600 = 7200 seconds.
  const ParsedOptions parsed = Parse({"--db", "/tmp/x.sqlite3", "--service=127.0.0.1:6000",
                                      "--listen", "[::1]:0", "--web", "/srv/web", "--every", "2h"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.db_path, "/tmp/x.sqlite3");
  EXPECT_EQ(parsed.options.service.host, "127.0.0.1");
  EXPECT_EQ(parsed.options.service.port, "6000");
  EXPECT_EQ(parsed.options.listen.host, "::1");
  EXPECT_EQ(parsed.options.listen.port, "0");
  EXPECT_EQ(parsed.options.web_dir, "/srv/web");
  EXPECT_EQ(parsed.options.every->count(), 7200);
}

TEST(OptionsTest, ExportTakesDbAndSince) {
  // export is a subcommand in the first word; --since takes a Unix time in seconds, stored as a
  // number.
  const ParsedOptions parsed = Parse({"export", "--db", "h.sqlite3", "--since", "1396440000"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.mode, KeeperOptions::Mode::kExport);
  EXPECT_EQ(parsed.options.db_path, "h.sqlite3");
  EXPECT_EQ(parsed.options.since, 1396440000);
}

TEST(OptionsTest, ExportTakesARangeFromTo) {
  // --from fills the same since field as --since, and to stays empty unless --to is given.
  const ParsedOptions parsed = Parse({"export", "--from", "100", "--to", "200"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.since, 100);
  EXPECT_EQ(parsed.options.to, 200);
  EXPECT_FALSE(Parse({"export"}).options.to.has_value());
}

// Files that the MQTT options read, made once for all cases; each test process
// has its own, as ctest runs them side by side.
class MqttFiles : public testing::Environment {
 public:
  // Paths carry the process id. The parameter tables call this during static initialisation and
  // SetUp calls it later; both get the same path because getpid does not change within a process.
  static std::string Path(const std::string& name) {
    return "/tmp/keeper_options_test_" + std::to_string(getpid()) + "_" + name;
  }
  void SetUp() override {
    // The first line ends in CRLF and a second line follows. The cases expect "s3cret pass", so
    // the parser keeps only the first line without its \r and keeps the inner space.
    std::ofstream(Path("password")) << "s3cret pass\r\nsecond line\n";
    // A zero-byte file, which BadMqttOptionsTest expects to be refused as a password file.
    std::ofstream(Path("empty"));
    // Not a complete certificate, yet the mqtt-tls case accepts it.
    std::ofstream(Path("ca.pem")) << "-----BEGIN CERTIFICATE-----\n";
  }
  void TearDown() override {
    // Runs after all tests; failures to remove are ignored.
    for (const char* name : {"password", "empty", "ca.pem"}) std::remove(Path(name).c_str());
  }
};
// gtest takes ownership of the new environment. Storing the result in a namespace-scope constant
// registers it during static initialisation, before the tests run.
const testing::Environment* const kMqttFiles = testing::AddGlobalTestEnvironment(new MqttFiles);

// One broker scenario: the words, then the fields expected in parsed.options.mqtt. An empty user,
// password or ca_file means none was given.
struct MqttCase {
  std::vector<std::string> words;
  const char* host;
  int port;
  const char* user;
  const char* password;
  bool tls;
  std::string ca_file;
};

class MqttOptionsTest : public testing::TestWithParam<MqttCase> {};

TEST_P(MqttOptionsTest, MakeTheBrokerAddress) {
  const MqttCase& c = GetParam();
  const ParsedOptions parsed = Parse(c.words);
  ASSERT_EQ(parsed.error, "");
  // mqtt is an optional that is set only when --mqtt is given.
  ASSERT_TRUE(parsed.options.mqtt);
  EXPECT_EQ(parsed.options.mqtt->host, c.host);
  EXPECT_EQ(parsed.options.mqtt->port, c.port);
  EXPECT_EQ(parsed.options.mqtt->user, c.user);
  EXPECT_EQ(parsed.options.mqtt->password, c.password);
  EXPECT_EQ(parsed.options.mqtt->tls, c.tls);
  EXPECT_EQ(parsed.options.mqtt->ca_file, c.ca_file);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MqttOptionsTest,
    testing::Values(
        MqttCase{{"--mqtt", "mqtt://broker.lan"}, "broker.lan", 1883, "", "", false, ""},
        MqttCase{{"--mqtt", "mqtt://127.0.0.1:1884"}, "127.0.0.1", 1884, "", "", false, ""},
        MqttCase{{"--mqtt", "mqtt://[::1]"}, "::1", 1883, "", "", false, ""},
        MqttCase{{"--mqtt", "mqtt://[::1]:2000"}, "::1", 2000, "", "", false, ""},
        MqttCase{{"--mqtt", "mqtts://broker"}, "broker", 8883, "", "", true, ""},
        MqttCase{{"--mqtt", "mqtts://broker:1883"}, "broker", 1883, "", "", true, ""},
        MqttCase{
            {"--mqtt=mqtt://keeper@broker", "--mqtt-password-file", MqttFiles::Path("password")},
            "broker",
            1883,
            "keeper",
            "s3cret pass",
            false,
            ""},
        MqttCase{
            {"--mqtt-password-file", MqttFiles::Path("password"), "--mqtt", "mqtt://a@b@broker"},
            "broker",
            1883,
            "a@b",
            "s3cret pass",
            false,
            ""},
        MqttCase{{"--mqtt", "mqtt://keeper@broker"}, "broker", 1883, "keeper", "", false, ""},
        MqttCase{{"--mqtt", "mqtt://broker", "--mqtt-tls", MqttFiles::Path("ca.pem")},
                 "broker",
                 8883,
                 "",
                 "",
                 true,
                 MqttFiles::Path("ca.pem")}));

// Expected node id and discovery prefix for one word list.
struct NamesCase {
  std::vector<std::string> words;
  const char* node_id;
  const char* discovery_prefix;
};

class MqttNamesTest : public testing::TestWithParam<NamesCase> {};

TEST_P(MqttNamesTest, AreTakenAsGiven) {
  const ParsedOptions parsed = Parse(GetParam().words);
  ASSERT_EQ(parsed.error, "");
  ASSERT_TRUE(parsed.options.mqtt);
  EXPECT_EQ(parsed.options.mqtt->node_id, GetParam().node_id);
  EXPECT_EQ(parsed.options.mqtt->discovery_prefix, GetParam().discovery_prefix);
}

// Valid names pass through unchanged and option order does not matter. The prefix defaults to
// "homeassistant" when only the node id is given, and may contain '/' between non-empty parts.
INSTANTIATE_TEST_SUITE_P(Cases, MqttNamesTest,
                         testing::Values(NamesCase{{"--mqtt", "mqtt://b", "--mqtt-node-id",
                                                    "attic-pi_2"},
                                                   "attic-pi_2",
                                                   "homeassistant"},
                                         NamesCase{{"--mqtt-discovery-prefix", "ha/discovery",
                                                    "--mqtt", "mqtt://b", "--mqtt-node-id=x"},
                                                   "x",
                                                   "ha/discovery"}));

TEST(OptionsTest, TheNodeIdDefaultsToTheHostNamesLettersDigitsAndDashes) {
  char host[256] = {};
  // Passing one byte less than the zeroed buffer keeps the name terminated even if it is
  // truncated.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  const ParsedOptions parsed = Parse({"--mqtt", "mqtt://b"});
  ASSERT_TRUE(parsed.options.mqtt);
  const std::string& id = parsed.options.mqtt->node_id;
  // The length is checked first so the loop never reads past host's terminator. The mapping is one
  // byte to one byte: each byte that is not a letter, digit or '-' becomes '_'. The cast to
  // unsigned char keeps isalnum defined for bytes above 127.
  ASSERT_EQ(id.size(), std::string(host).size());
  for (std::size_t i = 0; i < id.size(); ++i) {
    EXPECT_EQ(id[i],
              std::isalnum(static_cast<unsigned char>(host[i])) || host[i] == '-' ? host[i] : '_')
        << host;
  }
}

struct HostNameCase {
  const char* host_name;
  const char* node_id;
};

class NodeIdFromHostNameTest : public testing::TestWithParam<HostNameCase> {};

TEST_P(NodeIdFromHostNameTest, ReplacesWhatTopicsAndIdsCannotHold) {
  EXPECT_EQ(NodeIdFromHostName(GetParam().host_name), GetParam().node_id);
}

// Dots, spaces, '+', '#' and '/' each become '_'. The two bytes "\xC3\xBC" become two underscores,
// which shows that the mapping works on bytes, not characters. An empty host name falls back to
// "keeper".
INSTANTIATE_TEST_SUITE_P(Cases, NodeIdFromHostNameTest,
                         testing::Values(HostNameCase{"attic-pi_2", "attic-pi_2"},
                                         HostNameCase{"pc.fritz.box", "pc_fritz_box"},
                                         HostNameCase{"K\xC3\xBC"
                                                      "che",
                                                      "K__che"},
                                         HostNameCase{"a b+c#d/e", "a_b_c_d_e"},
                                         HostNameCase{"", "keeper"}));

// Without --mqtt the optional stays empty.
TEST(OptionsTest, NoMqttWithoutTheOption) {
  EXPECT_FALSE(Parse({}).options.mqtt);
}

class BadMqttOptionsTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadMqttOptionsTest, AreRefused) {
  EXPECT_NE(Parse(GetParam()).error, "");
}

using Words = std::vector<std::string>;
// Refused URLs: empty, no scheme, another scheme, no host, an empty, zero, too large or
// non-numeric port, an unbracketed or unclosed IPv6 address or junk after its bracket, a path, an
// empty user, and a user:password pair. Also refused: --mqtt-tls or a password file without
// --mqtt, a password file that is missing, a directory or empty, a CA path that is missing or a
// directory, and --mqtt with export. A node id with '.', '/' or '+' is refused, as is a prefix
// with wildcards or empty segments.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadMqttOptionsTest,
    testing::Values(Words{"--mqtt", ""}, Words{"--mqtt", "broker:1883"},
                    Words{"--mqtt", "http://broker"}, Words{"--mqtt", "mqtt://"},
                    Words{"--mqtt", "mqtt://broker:"}, Words{"--mqtt", "mqtt://broker:0"},
                    Words{"--mqtt", "mqtt://b:65536"}, Words{"--mqtt", "mqtt://b:1x"},
                    Words{"--mqtt", "mqtt://::1"}, Words{"--mqtt", "mqtt://[::1"},
                    Words{"--mqtt", "mqtt://[::1]x"}, Words{"--mqtt", "mqtt://b/path"},
                    Words{"--mqtt", "mqtt://@b"}, Words{"--mqtt", "mqtt://u:pw@b"},
                    Words{"--mqtt-tls", "/etc/hosts"}, Words{"--mqtt-password-file", "/etc/hosts"},
                    // A password needs a user.
                    Words{"--mqtt", "mqtt://b", "--mqtt-password-file", "/etc/hosts"},
                    Words{"--mqtt", "mqtt://u@b", "--mqtt-password-file", "/nonexistent/pw"},
                    Words{"--mqtt", "mqtt://u@b", "--mqtt-password-file", "/tmp"},
                    Words{"--mqtt", "mqtt://u@b", "--mqtt-password-file", MqttFiles::Path("empty")},
                    Words{"--mqtt", "mqtt://b", "--mqtt-tls", "/nonexistent"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-tls", "/tmp"},
                    Words{"export", "--mqtt", "mqtt://b"},
                    // Names without --mqtt, and names that cannot stand in topics.
                    Words{"--mqtt-node-id", "x"}, Words{"--mqtt-discovery-prefix", "ha"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-node-id", ""},
                    Words{"--mqtt", "mqtt://b", "--mqtt-node-id", "pc.lan"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-node-id", "a/b"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-node-id", "+"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", ""},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "ha/#"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "ha/+/x"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "/ha"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "ha/"},
                    Words{"--mqtt", "mqtt://b", "--mqtt-discovery-prefix", "ha//x"}));

class BadOptionsTest : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(BadOptionsTest, IsRefused) {
  EXPECT_NE(Parse(GetParam()).error, "");
}

// --every needs a unit suffix and a positive amount, and "1d" is refused. --listen needs host:port
// with a port up to 65535 and brackets around IPv6, and --service refuses port 0. --since, --from
// and --to are refused outside export, and --every and --unit are refused inside it. --alert-above
// refuses text, trailing characters, negatives, NaN and infinity. --alert-rise refuses 1 and 0.5.
// A range may not repeat --to, mix --since with --from, or be empty (from 5 to 5).
INSTANTIATE_TEST_SUITE_P(
    Cases, BadOptionsTest,
    testing::Values(
        std::vector<std::string>{"--bogus"}, std::vector<std::string>{"--db"},
        std::vector<std::string>{"--db", ""}, std::vector<std::string>{"stray"},
        std::vector<std::string>{"--every", "10"}, std::vector<std::string>{"--every", "0s"},
        std::vector<std::string>{"--every", "-5m"}, std::vector<std::string>{"--every", "1d"},
        std::vector<std::string>{"--listen", "5001"},
        std::vector<std::string>{"--listen", "localhost:70000"},
        std::vector<std::string>{"--listen", "::1:5001"},
        std::vector<std::string>{"--service", "localhost:0"},
        std::vector<std::string>{"--since", "5"},
        std::vector<std::string>{"export", "--every", "1s"},
        std::vector<std::string>{"export", "--since", "yesterday"},
        std::vector<std::string>{"export", "--since", "-1"},
        std::vector<std::string>{"export", "extra"}, std::vector<std::string>{"--unit", ""},
        std::vector<std::string>{"--alert-above", "high"},
        std::vector<std::string>{"--alert-above", "0.5x"},
        std::vector<std::string>{"--alert-above", "-1"},
        std::vector<std::string>{"--alert-above", "nan"},
        std::vector<std::string>{"--alert-above", "inf"},
        std::vector<std::string>{"--alert-rise", "1"},
        std::vector<std::string>{"--alert-rise", "0.5"},
        std::vector<std::string>{"--alert-hysteresis", "-0.1"},
        std::vector<std::string>{"--alert-hysteresis", "wide"},
        std::vector<std::string>{"export", "--unit", "mR/h"},
        std::vector<std::string>{"--from", "5"}, std::vector<std::string>{"export", "--to", "x"},
        std::vector<std::string>{"export", "--to", "5", "--to", "6"},
        std::vector<std::string>{"export", "--since", "1", "--from", "2"},
        std::vector<std::string>{"export", "--from", "5", "--to", "5"}));

}  // namespace
}  // namespace keeper

namespace keeper {
namespace {

// "keeper.conf" is the name the file errors in kBadFileCases must start with.
ConfigFile File(std::vector<ConfigSetting> settings) {
  return ConfigFile{"keeper.conf", std::move(settings)};
}

// Builds argv the same way as Parse, then adds the file as ParseOptions' third argument; callers
// that pass {} get a default-constructed ConfigFile.
ParsedOptions ParseWithFile(std::vector<std::string> words, const ConfigFile& file) {
  words.insert(words.begin(), "dosebridge-keeper");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return ParseOptions(static_cast<int>(words.size()), argv.data(), file);
}

TEST(OptionsFileTest, EachSettingIsItsLongOptionAndTheCommandLineWins) {
  // The command line's 0.7 and [::1]:0 beat the file's 0.5 and localhost:5002. Settings found only
  // in the file still apply: unit, hysteresis, every "10m" = 600 s, and mqtt with its default
  // port. The third field of each setting is its line number.
  const ParsedOptions parsed = ParseWithFile({"--alert-above", "0.7", "--listen=[::1]:0"},
                                             File({{"unit", "\xce\xbcSv/h", 1},
                                                   {"alert-above", "0.5", 2},
                                                   {"alert-hysteresis", "0.05", 3},
                                                   {"every", "10m", 4},
                                                   {"listen", "localhost:5002", 5},
                                                   {"mqtt", "mqtt://ha.local", 6}}));
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.unit, "\xce\xbcSv/h");
  EXPECT_EQ(parsed.options.alert_above, 0.7);
  EXPECT_EQ(parsed.options.alert_hysteresis, 0.05);
  EXPECT_EQ(parsed.options.every->count(), 600);
  EXPECT_EQ(parsed.options.listen.host, "::1");
  ASSERT_TRUE(parsed.options.mqtt);
  EXPECT_EQ(parsed.options.mqtt->host, "ha.local");
  EXPECT_EQ(parsed.options.mqtt->port, 1883);
}

// Every option that takes a value means the same in the file as on the command line.
TEST(OptionsFileTest, TheFileSaysWhatTheCommandLineSays) {
  const std::vector<std::pair<std::string, std::string>> settings = {
      {"db", "/tmp/x.sqlite3"},
      {"service", "127.0.0.1:6000"},
      {"listen", "[::1]:0"},
      {"web", "/srv/web"},
      {"every", "2h"},
      {"unit", "mR/h"},
      {"alert-above", "0.5"},
      {"alert-rise", "3"},
      {"alert-hysteresis", "0.1"},
      {"mqtt", "mqtts://ha.local:8884"}};
  std::vector<std::string> words;
  std::vector<ConfigSetting> lines;
  // Each pair becomes the words "--name value" and a file setting numbered 1, 2, 3 in order.
  for (const auto& [name, value] : settings) {
    words.push_back("--" + name);
    words.push_back(value);
    lines.push_back({name, value, static_cast<int>(lines.size()) + 1});
  }
  // The same settings are parsed once as words only and once as a file only.
  const ParsedOptions by_words = ParseWithFile(words, {});
  const ParsedOptions by_file = ParseWithFile({}, File(lines));
  ASSERT_EQ(by_words.error, "");
  ASSERT_EQ(by_file.error, "");
  const KeeperOptions& a = by_words.options;
  const KeeperOptions& b = by_file.options;
  EXPECT_EQ(b.db_path, "/tmp/x.sqlite3");
  EXPECT_EQ(a.db_path, b.db_path);
  EXPECT_EQ(a.service.host + a.service.port, b.service.host + b.service.port);
  EXPECT_EQ(a.listen.host + a.listen.port, b.listen.host + b.listen.port);
  EXPECT_EQ(a.web_dir, b.web_dir);
  EXPECT_EQ(a.every, b.every);
  EXPECT_EQ(a.unit, b.unit);
  EXPECT_EQ(a.alert_above, b.alert_above);
  EXPECT_EQ(a.alert_rise, b.alert_rise);
  EXPECT_EQ(a.alert_hysteresis, b.alert_hysteresis);
  ASSERT_TRUE(a.mqtt && b.mqtt);
  // mqtts with an explicit 8884 keeps that port and sets tls. Port and flag are turned into text
  // so one comparison covers host, port and tls.
  EXPECT_EQ(b.mqtt->port, 8884);
  EXPECT_EQ(a.mqtt->host + std::to_string(a.mqtt->port) + std::to_string(a.mqtt->tls),
            b.mqtt->host + std::to_string(b.mqtt->port) + std::to_string(b.mqtt->tls));
}

// name labels the generated test, error is the exact expected message, and in_file is the expected
// ParsedOptions::error_in_file.
struct BadFileCase {
  const char* name;
  std::vector<std::string> words;
  std::vector<ConfigSetting> settings;
  std::string error;
  bool in_file;
};

const BadFileCase kBadFileCases[] = {
    {"unknown_name",
     {},
     {{"unit", "mR/h", 1}, {"alert-abov", "0.5", 3}},
     "keeper.conf:3: unknown option \"alert-abov\"",
     true},
    // The command line takes unique prefixes; the file takes whole names.
    {"a_prefix_is_no_name",
     {},
     {{"alert-ab", "0.5", 1}},
     "keeper.conf:1: unknown option \"alert-ab\"",
     true},
    {"an_option_without_a_value",
     {},
     {{"help", "yes", 2}},
     "keeper.conf:2: unknown option \"help\"",
     true},
    {"another_file",
     {},
     {{"config", "/etc/other.conf", 1}},
     "keeper.conf:1: unknown option \"config\"",
     true},
    {"a_bad_value",
     {},
     {{"unit", "mR/h", 1}, {"every", "often", 2}},
     "keeper.conf:2: bad --every (e.g. 30s, 10m, 2h): often",
     true},
    {"an_empty_value", {}, {{"db", "", 4}}, "keeper.conf:4: --db needs a path", true},
    {"mqtt_words_that_do_not_fit",
     {},
     {{"unit", "mR/h", 1}, {"mqtt-tls", "ca.pem", 2}},
     "keeper.conf:2: --mqtt-tls needs --mqtt",
     true},
    // Bad on the command line: not the file's fault.
    {"the_command_line_at_fault",
     {"--every", "often"},
     {{"every", "10m", 1}},
     "bad --every (e.g. 30s, 10m, 2h): often",
     false},
};

// gtest finds this overload by argument-dependent lookup and prints a failing parameter as its
// name instead of its raw bytes.
void PrintTo(const BadFileCase& c, std::ostream* out) {
  *out << c.name;
}

class BadFileTest : public testing::TestWithParam<BadFileCase> {};

TEST_P(BadFileTest, NamesTheFileAndLine) {
  const BadFileCase& c = GetParam();
  const ParsedOptions parsed = ParseWithFile(c.words, File(c.settings));
  EXPECT_EQ(parsed.error, c.error);
  EXPECT_EQ(parsed.error_in_file, c.in_file);
}

// The generator turns each case's name into the test's suffix; gtest requires these to be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, BadFileTest, testing::ValuesIn(kBadFileCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Export reads the same database as the keeper, and nothing else of the file.
TEST(OptionsFileTest, ExportTakesOnlyTheDatabase) {
  // As words, --mqtt with export is refused (see BadMqttOptionsTest), but here the file's mqtt and
  // alert-above are ignored without error and alert_above stays empty.
  const ParsedOptions parsed = ParseWithFile(
      {"export", "--from", "5"},
      File({{"db", "/srv/r.sqlite3", 1}, {"alert-above", "0.5", 2}, {"mqtt", "mqtt://h", 3}}));
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.mode, KeeperOptions::Mode::kExport);
  EXPECT_EQ(parsed.options.db_path, "/srv/r.sqlite3");
  EXPECT_EQ(parsed.options.since, 5);
  EXPECT_FALSE(parsed.options.alert_above);
}

TEST(OptionsTest, VersionAndConfigAreReadFromTheCommandLine) {
  // --version changes the mode. --config only records the path and refuses an empty one; the file
  // cannot name another file (see another_file).
  EXPECT_EQ(Parse({"--version"}).options.mode, KeeperOptions::Mode::kVersion);
  const ParsedOptions parsed = Parse({"--config", "/etc/k.conf"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.config_path, "/etc/k.conf");
  EXPECT_NE(Parse({"--config", ""}).error, "");
}

// Debian's libmosquitto speaks TLS, so the usage offers it, in these lines.
TEST(OptionsTest, UsageOffersMqttOverTls) {
  // Each literal is a run of whole lines that must appear verbatim, so any change to the wording,
  // wrapping or column alignment of the usage text fails here.
  const std::string usage = UsageText();
  for (const char* line :
       {"                         [--mqtt URL [--mqtt-password-file FILE] [--mqtt-tls CAFILE]\n"
        "                          [--mqtt-node-id ID] [--mqtt-discovery-prefix PREFIX]]\n",
        "                       for --alert-rise; default 0)\n"
        "  --mqtt mqtt://[USER@]HOST[:PORT]\n"
        "                       report to Home Assistant through this MQTT broker\n"
        "                       (mqtts:// for TLS; port 1883, or 8883 with TLS)\n"
        "  --mqtt-password-file FILE  the broker's password: the file's first line\n"
        "  --mqtt-tls CAFILE    TLS, trusting the certificate authorities in CAFILE\n"
        "  --mqtt-node-id ID    this keeper's name in its topics (letters, digits, _ and -;\n"}) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace keeper
