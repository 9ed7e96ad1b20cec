#include "windows/tray/trefoil.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tray {
namespace {

constexpr Rgb kYellow{255, 204, 0};
constexpr Rgb kGrey{160, 160, 160};

struct PixelCase {
  const char* what;
  int size;
  Rgb disc;
  int row, column;
  std::uint32_t expected;  // 0xAARRGGBB
};

// Points picked from the sign's geometry: one blade points down, one up-right,
// and straight up lies between two blades.
const PixelCase kPixels[] = {
    {"corner, outside the disc", 32, kYellow, 0, 0, 0x00000000},
    {"corner at 16 pixels", 16, kYellow, 15, 15, 0x00000000},
    {"centre dot", 32, kYellow, 16, 16, 0xFF000000},
    {"centre dot at 16 pixels", 16, kYellow, 8, 8, 0xFF000000},
    {"blade pointing down", 32, kYellow, 24, 16, 0xFF000000},
    {"blade pointing up and right", 32, kYellow, 11, 23, 0xFF000000},
    {"between the blades, straight up", 32, kYellow, 7, 16, 0xFFFFCC00},
    {"between the blades, grey once given up", 32, kGrey, 7, 16, 0xFFA0A0A0},
    {"rim on the left", 32, kYellow, 16, 0, 0xFF404040},
};

TEST(Trefoil, PixelsFollowTheSign) {
  for (const PixelCase& c : kPixels) {
    const auto pixels = DrawTrefoil(c.size, c.disc);
    ASSERT_EQ(pixels.size(), static_cast<std::size_t>(c.size * c.size)) << c.what;
    EXPECT_EQ(pixels[c.row * c.size + c.column], c.expected)
        << c.what << ": 0x" << std::hex << pixels[c.row * c.size + c.column];
  }
}

TEST(Trefoil, TheRoundEdgeIsPartlyTransparentNotJagged) {
  const auto pixels = DrawTrefoil(32, kYellow);
  // Row 4, column 4 straddles the disc's edge on the diagonal.
  const std::uint32_t edge = pixels[4 * 32 + 4];
  EXPECT_GT(edge >> 24, 0u);
  EXPECT_LT(edge >> 24, 255u);
  EXPECT_EQ(edge & 0xFFFFFF, 0x404040u);
}

}  // namespace
}  // namespace tray
