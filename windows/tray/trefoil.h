// The tray's picture, the radiation trefoil on a disc, drawn in code at the
// size the notification area asks for, so that no image file ships and no
// size is blurred by scaling.
#pragma once

#include <cstdint>
#include <vector>

namespace tray {

struct Rgb {
  std::uint8_t red, green, blue;
};

// size × size pixels, row by row from the top, each 0xAARRGGBB with straight
// (not premultiplied) alpha: the disc in `disc` with a dark rim, the trefoil
// in black, transparent outside the disc.
std::vector<std::uint32_t> DrawTrefoil(int size, Rgb disc);

}  // namespace tray
