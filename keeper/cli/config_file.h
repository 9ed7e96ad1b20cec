// The keeper's options in a file, so that a packaged keeper can be set up
// without touching its launcher: one `name = value` a line, the names those of
// the long options without their dashes, `#` comments, UTF-8.
#pragma once

#include <string>
#include <vector>

namespace keeper {

struct ConfigSetting {
  std::string name;
  std::string value;
  int line = 0;  // from 1
};

struct ConfigFile {
  std::string path;  // as named, for the messages
  std::vector<ConfigSetting> settings;
};

struct ReadConfig {
  ConfigFile file;
  std::string error;  // non-empty: one line naming the file, and the line when there is one
};

// `text`: the file's bytes. A `#` at the start of a line or after a blank
// starts a comment; blanks around names and values do not count.
ReadConfig ParseConfigText(const std::string& path, const std::string& text);

// `required` false: a missing file reads as an empty one (the default place).
ReadConfig ReadConfigFile(const std::string& path, bool required);

}  // namespace keeper
