/*
 * Checks reading the keeper's config. ParseConfigText turns text into name and value settings,
 * each with its line number, or else gives an error naming the file and line. ReadConfigFile adds
 * reading from disk. The table covers comments, spacing, line ends, a byte order mark and text
 * that is not UTF-8. Two further tests cover a missing file and a folder.
 */
#include "keeper/cli/config_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

struct TextCase {
  const char* name;
  std::string text;
  std::vector<ConfigSetting> settings;  // when no error
  std::string error;                    // "": none
};

const TextCase kCases[] = {
    {"empty", "", {}, ""},
    {"settings_comments_and_blank_lines",
     "# the keeper\n\nalert-above = 0.5\n  unit=\xce\xbcSv/h  \n\t# indented comment\n",
     {{"alert-above", "0.5", 3}, {"unit", "\xce\xbcSv/h", 4}},
     ""},
    {"a_comment_after_a_value", "every = 10m # often\n", {{"every", "10m", 1}}, ""},
    // A # inside a word is part of it, e.g. in a path.
    {"a_hash_inside_a_value",
     "db = /srv/keeper#2/r.sqlite3\n",
     {{"db", "/srv/keeper#2/r.sqlite3", 1}},
     ""},
    {"the_first_equals_sign_splits",
     "mqtt = mqtt://ha.local?x=1\n",
     {{"mqtt", "mqtt://ha.local?x=1", 1}},
     ""},
    {"windows_line_ends_and_a_byte_order_mark",
     "\xef\xbb\xbfunit = mR/h\r\nevery = 1h\r\n",
     {{"unit", "mR/h", 1}, {"every", "1h", 2}},
     ""},
    {"no_newline_at_the_end", "unit = mR/h", {{"unit", "mR/h", 1}}, ""},
    {"an_empty_value_is_kept_for_the_option_to_refuse", "db =\n", {{"db", "", 1}}, ""},
    {"a_line_without_equals",
     "unit = mR/h\nalert-above 0.5\n",
     {},
     "keeper.conf:2: expected name = value, got \"alert-above 0.5\""},
    {"a_value_without_a_name", "\n\n = 5\n", {}, "keeper.conf:3: a value without a name"},
    {"latin1_is_not_utf8", "unit = \xb5Sv/h\n", {}, "keeper.conf:1: not UTF-8 text"},
    {"an_overlong_form_is_not_utf8",
     "# x\nunit = \xc0\xafSv\n",
     {},
     "keeper.conf:2: not UTF-8 text"},
    {"a_cut_sequence_is_not_utf8", "unit = \xe2\x82\n", {}, "keeper.conf:1: not UTF-8 text"},
    {"a_surrogate_is_not_utf8", "unit = \xed\xa0\x80\n", {}, "keeper.conf:1: not UTF-8 text"},
};

void PrintTo(const TextCase& c, std::ostream* out) {
  *out << c.name;
}

class ConfigTextTest : public testing::TestWithParam<TextCase> {};

TEST_P(ConfigTextTest, ReadsSettingsWithTheirLines) {
  const TextCase& c = GetParam();
  // The file name passed in appears only in error messages.
  const ReadConfig read = ParseConfigText("keeper.conf", c.text);
  EXPECT_EQ(read.error, c.error);
  // With an error, no settings are checked, since the error is all the case expects.
  if (!c.error.empty()) return;
  ASSERT_EQ(read.file.settings.size(), c.settings.size());
  for (std::size_t i = 0; i < c.settings.size(); ++i) {
    EXPECT_EQ(read.file.settings[i].name, c.settings[i].name) << i;
    EXPECT_EQ(read.file.settings[i].value, c.settings[i].value) << i;
    EXPECT_EQ(read.file.settings[i].line, c.settings[i].line) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ConfigTextTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A missing file is no error for the default path. When the file was named, it is an error that
// carries the system's reason.
TEST(ConfigFileTest, AMissingFileIsFineOnlyWhereNobodyNamedIt) {
  support::TempDir dir;
  const std::string missing = dir.path() + "/keeper.conf";
  const ReadConfig by_default = ReadConfigFile(missing, false);
  EXPECT_EQ(by_default.error, "");
  EXPECT_TRUE(by_default.file.settings.empty());
  const ReadConfig named = ReadConfigFile(missing, true);
  EXPECT_EQ(named.error, missing + ": cannot read (No such file or directory)");
}

// Unlike a missing file, a folder is refused even when unnamed. A real file gives its path back
// with its settings.
TEST(ConfigFileTest, AFolderIsNoFileToRead) {
  support::TempDir dir;
  EXPECT_EQ(ReadConfigFile(dir.path(), false).error, dir.path() + ": a folder, not a file");
  const std::string file = dir.path() + "/keeper.conf";
  support::WriteFile(file, "unit = mR/h\n");
  const ReadConfig read = ReadConfigFile(file, false);
  EXPECT_EQ(read.error, "");
  EXPECT_EQ(read.file.path, file);
  EXPECT_EQ(read.file.settings.size(), 1u);
}

}  // namespace
}  // namespace keeper
