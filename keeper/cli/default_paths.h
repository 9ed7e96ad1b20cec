// Where the keeper's options file, database and the viewer's files are when no
// option names them.
#pragma once

#include <string>

namespace keeper {

// $XDG_CONFIG_HOME/dosebridge/keeper.conf, or ~/.config/... when unset; on
// Windows %APPDATA%\dosebridge\keeper.conf. UTF-8.
std::string DefaultConfigPath();

// How the usage text names that default on this platform.
const char* DefaultConfigHint();

// $XDG_STATE_HOME/dosebridge/readings.sqlite3, or ~/.local/state/... when unset;
// on Windows %LOCALAPPDATA%\dosebridge\readings.sqlite3. UTF-8.
std::string DefaultDatabasePath();

// How the usage text names that default on this platform.
const char* DefaultDatabaseHint();

// The installed share folder next to the executable, the compiled-in one, or
// the source tree's web/ when the executable lives in its build tree; empty
// when none holds the viewer. On Windows web\ beside the executable. UTF-8.
std::string DefaultWebDir();

}  // namespace keeper
