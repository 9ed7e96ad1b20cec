// What the icon's disc says at a glance, and its colour for each.
#pragma once

#include "windows/tray/trefoil.h"

namespace tray {

enum class IconLook {
  kRunning,       // both programs run (or start again), the reading is current
  kAlert,         // an alert is on at a current reading
  kNoNewReading,  // no dosimeter, or the newest reading is stale
  kGivenUp,       // a program keeps failing: the tray only tries now and then
};

Rgb DiscColour(IconLook look);

}  // namespace tray
