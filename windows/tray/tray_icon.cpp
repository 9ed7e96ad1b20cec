#include "windows/tray/tray_icon.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#include "windows/tray/trefoil.h"

namespace tray {
namespace {

struct BitmapDeleter {
  void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
};
using Bitmap = std::unique_ptr<std::remove_pointer_t<HBITMAP>, BitmapDeleter>;

}  // namespace

TrayIcon::TrayIcon(IconLook look) {
  // The size of a small icon at the screen's scale: what the notification area shows.
  const int size = GetSystemMetrics(SM_CXSMICON);
  const std::vector<std::uint32_t> pixels = DrawTrefoil(size, DiscColour(look));

  // A top-down 32-bit bitmap whose fourth byte is alpha, named as such so that
  // every renderer takes it so.
  BITMAPV5HEADER header{};
  header.bV5Size = sizeof(header);
  header.bV5Width = size;
  header.bV5Height = -size;
  header.bV5Planes = 1;
  header.bV5BitCount = 32;
  header.bV5Compression = BI_BITFIELDS;
  header.bV5RedMask = 0x00FF0000;
  header.bV5GreenMask = 0x0000FF00;
  header.bV5BlueMask = 0x000000FF;
  header.bV5AlphaMask = 0xFF000000;
  void* bits = nullptr;
  const Bitmap colour(CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&header),
                                       DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!colour || !bits) return;
  std::memcpy(bits, pixels.data(), pixels.size() * sizeof(pixels[0]));
  // With an alpha channel the mask is unused, but it must exist: all clear.
  const std::vector<std::uint8_t> clear(static_cast<std::size_t>((size + 15) / 16 * 2) * size, 0);
  const Bitmap mask(CreateBitmap(size, size, 1, 1, clear.data()));
  if (!mask) return;
  ICONINFO parts{};
  parts.fIcon = TRUE;
  parts.hbmMask = mask.get();
  parts.hbmColor = colour.get();
  icon_ = CreateIconIndirect(&parts);
}

TrayIcon::~TrayIcon() {
  if (icon_) DestroyIcon(icon_);
}

}  // namespace tray
