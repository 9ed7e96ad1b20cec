// Linux: the executable's place comes from /proc/self/exe.
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "keeper/cli/default_paths.h"

namespace keeper {
namespace {

namespace fs = std::filesystem;

constexpr char kConfigName[] = "dosebridge/keeper.conf";
constexpr char kDatabaseName[] = "dosebridge/readings.sqlite3";
constexpr char kViewerPage[] = "index.html";

// HOME is used when it is set and not empty, then the password entry of the real user id, and "."
// when neither gives a folder, which leaves every default path relative to the working folder.
std::string HomeDir() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  const passwd* entry = getpwuid(getuid());
  return entry && entry->pw_dir ? entry->pw_dir : ".";
}

// The error_code overload turns a missing or unreadable folder into false instead of an exception.
bool HoldsViewer(const fs::path& dir) {
  std::error_code error;
  return fs::is_regular_file(dir / kViewerPage, error);
}

// An XDG base folder: the variable's, or the fallback under the home folder.
fs::path XdgBase(const char* variable, const char* fallback) {
  // With XDG_STATE_HOME unset, or set to a relative "state", the database lands in
  // $HOME/.local/state/dosebridge/readings.sqlite3.
  const char* set = std::getenv(variable);
  // The XDG rules say to ignore a relative path.
  return set && *set == '/' ? fs::path(set) : fs::path(HomeDir()) / fallback;
}

}  // namespace

std::string DefaultConfigPath() {
  return (XdgBase("XDG_CONFIG_HOME", ".config") / kConfigName).string();
}

const char* DefaultConfigHint() {
  return "$XDG_CONFIG_HOME/dosebridge/keeper.conf";
}

std::string DefaultDatabasePath() {
  return (XdgBase("XDG_STATE_HOME", ".local/state") / kDatabaseName).string();
}

const char* DefaultDatabaseHint() {
  return "$XDG_STATE_HOME/dosebridge/readings.sqlite3";
}

// Three places are tried in order. The first is share/dosebridge/web one level above the
// executable's folder, so /usr/local/bin/keeper gives /usr/local/share/dosebridge/web. The second
// is the compiled-in installed folder. The third is the source tree's folder, used only when the
// executable lies inside the build folder. When /proc/self/exe cannot be read, error stays set and
// only the compiled-in folder is tried.
std::string DefaultWebDir() {
  std::error_code error;
  const fs::path executable = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    const fs::path beside = executable.parent_path().parent_path() / "share/dosebridge/web";
    if (HoldsViewer(beside)) return beside.string();
  }
  if (HoldsViewer(KEEPER_INSTALLED_WEB_DIR)) return KEEPER_INSTALLED_WEB_DIR;
  if (!error) {
    const std::string build_dir = fs::weakly_canonical(KEEPER_BUILD_DIR, error).string();
    const std::string exe = executable.string();
    // Adding "/" to the prefix keeps a sibling folder such as build2 from matching build.
    if (!error && exe.compare(0, build_dir.size() + 1, build_dir + "/") == 0 &&
        HoldsViewer(KEEPER_SOURCE_WEB_DIR)) {
      return KEEPER_SOURCE_WEB_DIR;
    }
  }
  return "";
}

}  // namespace keeper
