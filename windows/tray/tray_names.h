// Names shared by the running tray and a second copy that talks to it.
#pragma once

#include <windows.h>

namespace tray {

// The hidden window of the running copy; a second copy finds it by this class.
inline constexpr wchar_t kWindowClass[] = L"dosebridge-tray";
// Held while a copy runs; Local\ is the user's own logon session.
inline constexpr wchar_t kInstanceMutex[] = L"Local\\dosebridge-tray";
inline constexpr wchar_t kViewerUrl[] = L"http://localhost:5001";
inline constexpr wchar_t kQuitOption[] = L"--quit";
inline constexpr wchar_t kSettingsOption[] = L"--settings";
// Sent by a second copy to the running one's window: try again now whatever does not run.
inline constexpr UINT kRetryMessage = WM_APP + 2;

}  // namespace tray
