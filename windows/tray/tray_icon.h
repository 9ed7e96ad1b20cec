// The icon in the notification area: yellow while the programs run or restart,
// grey once the tray has given up on one of them.
#pragma once

#include <windows.h>

namespace tray {

class TrayIcon {
 public:
  explicit TrayIcon(bool given_up);
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;
  ~TrayIcon();

  HICON get() const { return icon_; }

 private:
  HICON icon_ = nullptr;
};

}  // namespace tray
