// The tray icon and its hidden window: the menu, the icon and tooltip that
// show the state, and the message loop that also watches the programs.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "windows/tray/device_words.h"
#include "windows/tray/keeper_notices.h"
#include "windows/tray/settings_file.h"
#include "windows/tray/status_watch.h"
#include "windows/tray/supervision.h"
#include "windows/tray/supervisor.h"
#include "windows/tray/tray_icon.h"

namespace tray {

class TrayApp {
 public:
  TrayApp(HINSTANCE instance, Supervisor& supervisor);
  TrayApp(const TrayApp&) = delete;
  TrayApp& operator=(const TrayApp&) = delete;
  ~TrayApp();

  // Runs until "Quit", a WM_CLOSE (tray --quit) or the end of the session; the exit code.
  int run();

 private:
  static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l);
  LRESULT handle(UINT message, WPARAM w, LPARAM l);
  void add_icon();
  HICON current_icon() const;
  void show_state();
  void notify(const std::wstring& text);
  // A Windows notification from the icon; it replaces one still on screen.
  void show_balloon(const std::wstring& title, const std::wstring& text, DWORD info_flags);
  void show_menu();
  void on_exit(std::size_t index);
  // Stops both programs and starts them afresh, as if the tray had just started.
  void restart();
  void open_viewer();
  // What the keeper said of the dosimeter, for the tooltip and the icon, and
  // its alert notices not shown yet.
  void on_status(const StatusAnswer& answer);
  void stop_everything(DWORD grace_ms);
  // Restarts the keeper when its options file was written, made or removed.
  void look_at_settings();
  // Once a program the tray (re)started listens with the others, the keeper
  // polls at once: its status then speaks of the service as it is now.
  void poll_after_starts();

  HINSTANCE instance_;
  Supervisor& supervisor_;
  const TrayIcon running_icon_{IconLook::kRunning};
  const TrayIcon alert_icon_{IconLook::kAlert};
  const TrayIcon no_new_reading_icon_{IconLook::kNoNewReading};
  const TrayIcon given_up_icon_{IconLook::kGivenUp};
  HWND window_ = nullptr;
  UINT taskbar_created_ = 0;
  bool stopped_ = false;
  bool session_ending_ = false;
  ULONGLONG opened_at_ = 0;  // when the viewer was last opened
  DeviceView device_;        // what the keeper's status says of the dosimeter
  NoticeLedger notices_;
  std::unique_ptr<StatusWatch> status_watch_;  // from run() until the tray stops
  unsigned polled_after_starts_ = 0;           // the supervisor's starts at the last poll asked for
  std::wstring shown_tip_;
  HICON shown_icon_ = nullptr;
  const std::wstring settings_path_ = SettingsPath();
  StampWatch settings_watch_{SettingsStamp(settings_path_)};
};

}  // namespace tray
