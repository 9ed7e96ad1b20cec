// The template that the tray writes as a new keeper.conf: its commented-out
// example, taken in, is a working set of the keeper's options.
#include "windows/tray/settings_template.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "keeper/cli/config_file.h"
#include "keeper/cli/options.h"

namespace tray {
namespace {

// Each "# name = value" line without its "# "; the password file's value,
// a Windows path, becomes `password_file`.
std::string TakeInTheExample(const std::string& password_file) {
  // Only lowercase hyphenated names followed by " = " match, so prose comment lines pass through
  // as they are.
  const std::regex setting("^# ([a-z-]+ = .*)$");
  std::istringstream lines(kSettingsTemplate);
  std::string line, taken;
  while (std::getline(lines, line)) {
    // Each line getline gives must still end in CR, showing the template uses CR LF line ends.
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "not CR LF: " << line;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch match;
    if (!std::regex_match(line, match, setting)) {
      taken += line + "\r\n";
      continue;
    }
    std::string uncommented = match[1];
    // A prefix test; the example's Windows path would not exist here, so a real file takes its
    // place.
    if (uncommented.rfind("mqtt-password-file = ", 0) == 0)
      uncommented = "mqtt-password-file = " + password_file;
    taken += uncommented + "\r\n";
  }
  return taken;
}

// As shipped every setting is commented out, so the text parses cleanly and sets nothing.
TEST(SettingsTemplate, AsItIsSetsNothing) {
  const keeper::ReadConfig read = keeper::ParseConfigText("keeper.conf", kSettingsTemplate);
  EXPECT_EQ(read.error, "");
  EXPECT_TRUE(read.file.settings.empty());
}

TEST(SettingsTemplate, ItsExampleTakenInSetsAUnitAnAlertAndMqtt) {
  const std::string password_file = testing::TempDir() + "settings_template_password";
  // ParseOptions reads the password from this file; the check below expects "secret" without its
  // newline.
  std::ofstream(password_file) << "secret\n";
  const keeper::ReadConfig read =
      keeper::ParseConfigText("keeper.conf", TakeInTheExample(password_file));
  ASSERT_EQ(read.error, "");
  char name[] = "dosebridge-keeper";
  char* argv[] = {name, nullptr};
  // No command-line arguments beyond the program name, so every value comes from the taken-in
  // file.
  const keeper::ParsedOptions parsed = keeper::ParseOptions(1, argv, read.file);
  // Removed before the next ASSERT, which would return early and leave the file behind.
  std::remove(password_file.c_str());
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.options.unit, "μSv/h");
  EXPECT_EQ(parsed.options.alert_above, 0.5);
  EXPECT_EQ(parsed.options.alert_hysteresis, 0.05);
  ASSERT_TRUE(parsed.options.mqtt.has_value());
  EXPECT_EQ(parsed.options.mqtt->host, "homeassistant.local");
  EXPECT_EQ(parsed.options.mqtt->user, "dosebridge");
  EXPECT_EQ(parsed.options.mqtt->password, "secret");
}

}  // namespace
}  // namespace tray
