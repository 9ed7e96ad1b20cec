// What the keeper's GET /api/status says of the dosimeter, in the tray's words.
#pragma once

#include <string>

namespace tray {

inline constexpr char kNoDosimeterWords[] = "No dosimeter found: is it plugged in?";

// The words for the tooltip, or "" when there is nothing to say (the keeper's
// last poll went well, has not happened yet, or the body is not its status).
std::string DeviceWords(const std::string& status_json);

}  // namespace tray
