// The icon in the notification area, drawn in the colour of its look (see
// icon_look.h).
#pragma once

#include <windows.h>

#include "windows/tray/icon_look.h"

namespace tray {

class TrayIcon {
 public:
  explicit TrayIcon(IconLook look);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

}  // namespace tray
