// The options file on arbitrary bytes, then through the option parser as the
// keeper reads it: an error is one line naming the file, and nothing crashes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keeper/cli/config_file.h"
#include "keeper/cli/options.h"

namespace {

constexpr char kPath[] = "keeper.conf";

void Check(bool condition) {
  if (!condition) std::abort();
}

// Names whose value the parser reads as a file of its own: left out, so that a
// fuzzed path cannot make the run wait on a device or a pipe.
bool NamesAFile(const std::string& name) {
  return name.find("file") != std::string::npos || name.find("tls") != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(bytes), size);
  const keeper::ReadConfig read = keeper::ParseConfigText(kPath, text);
  if (!read.error.empty()) {
    Check(read.error.rfind(std::string(kPath) + ":", 0) == 0);
    Check(read.error.find('\n') == std::string::npos);
    return 0;
  }
  int previous_line = 0;
  for (const keeper::ConfigSetting& setting : read.file.settings) {
    Check(!setting.name.empty());
    Check(setting.line > previous_line);
    previous_line = setting.line;
    if (NamesAFile(setting.name)) return 0;
  }
  char program[] = "dosebridge-keeper";
  char* argv[] = {program, nullptr};
  const keeper::ParsedOptions parsed = keeper::ParseOptions(1, argv, read.file);
  if (!parsed.error.empty()) Check(parsed.error.find('\n') == std::string::npos);
  return 0;
}
