// Writes the programs' icon file from the tray's own drawing of the sign, at
// the sizes Windows shows: the notification area, lists, Explorer's views.
// It runs on the computer that builds the Windows programs.
//   make_icon <out.ico>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

#include "windows/icon/little_endian.h"
#include "windows/tray/trefoil.h"

namespace {

using icon::Put16;
using icon::Put32;

constexpr int kSizes[] = {16, 32, 48, 256};
constexpr tray::Rgb kYellow{255, 204, 0};  // the tray's colour while all runs
constexpr std::size_t kDirectorySize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::uint16_t kIconType = 1;
constexpr std::uint16_t kBitsPerPixel = 32;

// One image as an icon stores it: a bitmap header (of twice the height: the
// colours and the mask), the colours bottom-up with alpha, then the mask of
// transparent pixels, each row padded to four bytes.
std::vector<std::uint8_t> IconImage(int size) {
  const std::vector<std::uint32_t> pixels = tray::DrawTrefoil(size, kYellow);
  const std::size_t mask_row = (static_cast<std::size_t>(size) + 31) / 32 * 4;
  std::vector<std::uint8_t> image;
  Put32(image, kBitmapHeaderSize);
  Put32(image, static_cast<std::uint32_t>(size));
  Put32(image, static_cast<std::uint32_t>(size) * 2);
  Put16(image, 1);  // planes
  Put16(image, kBitsPerPixel);
  Put32(image, 0);  // uncompressed
  Put32(image, static_cast<std::uint32_t>(size * size * 4 + mask_row * size));
  for (int i = 0; i < 4; ++i) Put32(image, 0);  // resolution and palette: unused
  for (int row = size - 1; row >= 0; --row)
    for (int column = 0; column < size; ++column) {
      const std::uint32_t argb = pixels[static_cast<std::size_t>(row) * size + column];
      Put32(image, argb);  // little-endian 0xAARRGGBB is B, G, R, A: as a bitmap wants
    }
  for (int row = size - 1; row >= 0; --row) {
    std::vector<std::uint8_t> bits(mask_row, 0);
    for (int column = 0; column < size; ++column)
      if ((pixels[static_cast<std::size_t>(row) * size + column] >> 24) == 0)
        bits[column / 8] |= static_cast<std::uint8_t>(0x80 >> (column % 8));
    image.insert(image.end(), bits.begin(), bits.end());
  }
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_icon <out.ico>\n");
    return 2;
  }
  std::vector<std::vector<std::uint8_t>> images;
  for (const int size : kSizes) images.push_back(IconImage(size));
  std::vector<std::uint8_t> file;
  Put16(file, 0);
  Put16(file, kIconType);
  Put16(file, static_cast<std::uint32_t>(images.size()));
  std::size_t offset = kDirectorySize + kEntrySize * images.size();
  for (std::size_t i = 0; i < images.size(); ++i) {
    const int size = kSizes[i];
    file.push_back(size >= 256 ? 0 : static_cast<std::uint8_t>(size));  // 0 stands for 256
    file.push_back(size >= 256 ? 0 : static_cast<std::uint8_t>(size));
    file.push_back(0);  // no palette
    file.push_back(0);
    Put16(file, 1);  // planes
    Put16(file, kBitsPerPixel);
    Put32(file, static_cast<std::uint32_t>(images[i].size()));
    Put32(file, static_cast<std::uint32_t>(offset));
    offset += images[i].size();
  }
  for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
  std::ofstream out(argv[1], std::ios::binary);
  out.write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  if (!out) {
    std::fprintf(stderr, "make_icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
