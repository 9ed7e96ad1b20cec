// What the keeper's GET /api/status says of the dosimeter, in the tray's
// words and the icon's look.
#pragma once

#include <string>

#include "windows/tray/icon_look.h"

namespace tray {

inline constexpr char kNoDosimeterWords[] = "No dosimeter found: is it plugged in?";

struct DeviceView {
  IconLook look = IconLook::kRunning;
  std::string words;  // UTF-8; "" when there is nothing to say
};

// The view for the tooltip, e.g. "0.12 mR/h, 3 minutes ago", or "" while
// there is nothing to say (no poll or reading yet, or the body is not the
// keeper's status). An alert on at a current reading is red; no dosimeter or
// a stale reading is "no new reading".
DeviceView ViewDevice(const std::string& status_json);

}  // namespace tray
