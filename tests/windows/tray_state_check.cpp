// Under wine: prints what the running tray shows in its tooltip (its hidden
// window carries the same words as its title), or "none" when no tray runs.
#include <windows.h>

#include <cstdio>
#include <string>

#include "windows/tray/tray_names.h"

int wmain() {
  const HWND window = FindWindowW(tray::kWindowClass, nullptr);
  if (!window) {
    std::puts("none");
    return 0;
  }
  std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  title.resize(static_cast<std::size_t>(
      GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
  const int size = WideCharToMultiByte(CP_UTF8, 0, title.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, title.c_str(), -1, text.data(), size, nullptr, nullptr);
  std::puts(text.c_str());
  return 0;
}
