// The keeper's options file, where the keeper looks for it: its stamp for the
// tray's watch, and "Settings…", which opens it in Notepad.
#pragma once

#include <string>

#include "windows/tray/supervision.h"

namespace tray {

// %APPDATA%\dosebridge\keeper.conf, the keeper's default; "" when the folder is unknown.
std::wstring SettingsPath();
// Its last-write time, or nothing while it is missing.
Stamp SettingsStamp(const std::wstring& path);
// Makes the file from the template when it is missing, then opens it in
// Notepad. False when it could not be made.
bool OpenSettings(const std::wstring& path);

}  // namespace tray
