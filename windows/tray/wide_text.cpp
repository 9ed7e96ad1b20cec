/*
 * Converts UTF-8 to UTF-16 in two calls: one measures the wide length, the second fills a string
 * of exactly that size.
 */
#include "windows/tray/wide_text.h"

#include <windows.h>

namespace tray {

std::wstring Widen(std::string_view utf8) {
  // Empty input returns at once, since a zero length would make the measuring call fail.
  if (utf8.empty()) return {};
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
  return wide;
}

}  // namespace tray
