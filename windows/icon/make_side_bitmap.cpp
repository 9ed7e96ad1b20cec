// Writes the installer's welcome and finish page picture: the sign on white,
// at the size those pages show (164 x 314), drawn as the tray draws it.
//   make_side_bitmap <out.bmp>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "windows/icon/little_endian.h"
#include "windows/tray/trefoil.h"

namespace {

using icon::Put16;
using icon::Put32;

constexpr int kWidth = 164;
constexpr int kHeight = 314;
constexpr int kSign = 128;
constexpr int kSignTop = 48;
constexpr tray::Rgb kYellow{255, 204, 0};
constexpr std::uint32_t kFileHeaderSize = 14;
constexpr std::uint32_t kInfoHeaderSize = 40;
constexpr std::uint16_t kBitsPerPixel = 24;

// The colour of one channel of the sign over white, by the pixel's alpha.
std::uint8_t OverWhite(std::uint32_t argb, int shift) {
  const double alpha = (argb >> 24) / 255.0;
  const double channel = (argb >> shift) & 0xFF;
  return static_cast<std::uint8_t>(std::lround(channel * alpha + 255.0 * (1 - alpha)));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_side_bitmap <out.bmp>\n");
    return 2;
  }
  const std::vector<std::uint32_t> sign = tray::DrawTrefoil(kSign, kYellow);
  const std::uint32_t row_size = (kWidth * 3 + 3) / 4 * 4;
  const std::uint32_t pixels_size = row_size * kHeight;
  std::vector<std::uint8_t> file;
  file.push_back('B');
  file.push_back('M');
  Put32(file, kFileHeaderSize + kInfoHeaderSize + pixels_size);
  Put32(file, 0);
  Put32(file, kFileHeaderSize + kInfoHeaderSize);
  Put32(file, kInfoHeaderSize);
  Put32(file, kWidth);
  Put32(file, kHeight);  // positive: rows from the bottom
  Put16(file, 1);
  Put16(file, kBitsPerPixel);
  Put32(file, 0);
  Put32(file, pixels_size);
  for (int i = 0; i < 4; ++i) Put32(file, 0);
  const int sign_left = (kWidth - kSign) / 2;
  for (int row = kHeight - 1; row >= 0; --row) {
    std::uint32_t written = 0;
    for (int column = 0; column < kWidth; ++column) {
      const int x = column - sign_left, y = row - kSignTop;
      const std::uint32_t argb = x >= 0 && x < kSign && y >= 0 && y < kSign
                                     ? sign[static_cast<std::size_t>(y) * kSign + x]
                                     : 0;
      file.push_back(OverWhite(argb, 0));  // blue, green, red
      file.push_back(OverWhite(argb, 8));
      file.push_back(OverWhite(argb, 16));
      written += 3;
    }
    for (; written < row_size; ++written) file.push_back(0);
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "make_side_bitmap: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
