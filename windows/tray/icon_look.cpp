#include "windows/tray/icon_look.h"

namespace tray {
namespace {

// Yellow as the warning sign is; red stands out from it at 16 pixels; the two
// greys tell "nothing new to show" from "stopped".
constexpr Rgb kRunning{255, 204, 0};
constexpr Rgb kAlert{230, 30, 30};
constexpr Rgb kNoNewReading{220, 220, 220};
constexpr Rgb kGivenUp{160, 160, 160};

}  // namespace

Rgb DiscColour(IconLook look) {
  switch (look) {
    case IconLook::kAlert:
      return kAlert;
    case IconLook::kNoNewReading:
      return kNoNewReading;
    case IconLook::kGivenUp:
      return kGivenUp;
    case IconLook::kRunning:
      break;
  }
  return kRunning;
}

}  // namespace tray
