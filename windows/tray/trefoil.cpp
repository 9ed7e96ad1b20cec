#include "windows/tray/trefoil.h"

#include <algorithm>
#include <cmath>

namespace tray {
namespace {

// Proportions of the sign (ISO 361): blades from 1.5 to 5 times the radius of
// the centre dot, each 60 degrees wide, one pointing down.
constexpr double kPi = 3.14159265358979323846;
constexpr double kDiscRadius = 0.5;  // of the size
constexpr double kRimWidth = 0.06;
constexpr double kBladeOuter = 0.40;
constexpr double kDotRadius = kBladeOuter / 5;
constexpr double kBladeInner = kDotRadius * 1.5;
constexpr double kBladeCentres[] = {30, 150, 270};  // degrees, counter-clockwise from the right
constexpr double kHalfBlade = 30;
// Samples per pixel along each axis, for smooth edges at 16 pixels.
constexpr int kSamples = 4;
constexpr Rgb kRim{64, 64, 64};
constexpr Rgb kInk{0, 0, 0};

enum class Paint { kNone, kDisc, kRim, kInk };

double AngleDistance(double a, double b) {
  const double d = std::fmod(std::fabs(a - b), 360.0);
  return std::min(d, 360.0 - d);
}

// What covers the point (x, y), in units of the icon's size from its centre,
// y growing downwards.
Paint PaintAt(double x, double y) {
  const double r = std::hypot(x, y);
  if (r > kDiscRadius) return Paint::kNone;
  if (r > kDiscRadius - kRimWidth) return Paint::kRim;
  if (r <= kDotRadius) return Paint::kInk;
  if (r >= kBladeInner && r <= kBladeOuter) {
    const double degrees = std::atan2(-y, x) * 180.0 / kPi;
    for (const double centre : kBladeCentres)
      if (AngleDistance(degrees, centre) <= kHalfBlade) return Paint::kInk;
  }
  return Paint::kDisc;
}

}  // namespace

std::vector<std::uint32_t> DrawTrefoil(int size, Rgb disc) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(size) * size, 0);
  for (int row = 0; row < size; ++row) {
    for (int column = 0; column < size; ++column) {
      int covered = 0;
      double red = 0, green = 0, blue = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          const double x = (column + (sx + 0.5) / kSamples) / size - 0.5;
          const double y = (row + (sy + 0.5) / kSamples) / size - 0.5;
          const Paint paint = PaintAt(x, y);
          if (paint == Paint::kNone) continue;
          const Rgb colour = paint == Paint::kDisc ? disc : paint == Paint::kRim ? kRim : kInk;
          ++covered;
          red += colour.red;
          green += colour.green;
          blue += colour.blue;
        }
      }
      if (covered == 0) continue;
      const auto channel = [covered](double sum) {
        return static_cast<std::uint32_t>(std::lround(sum / covered));
      };
      const std::uint32_t alpha =
          static_cast<std::uint32_t>(std::lround(255.0 * covered / (kSamples * kSamples)));
      pixels[static_cast<std::size_t>(row) * size + column] =
          alpha << 24 | channel(red) << 16 | channel(green) << 8 | channel(blue);
    }
  }
  return pixels;
}

}  // namespace tray
