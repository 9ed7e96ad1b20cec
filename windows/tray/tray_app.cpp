#include "windows/tray/tray_app.h"

#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "windows/tray/device_words.h"
#include "windows/tray/keeper_status.h"
#include "windows/tray/tray_names.h"
#include "windows/tray/wide_text.h"

namespace tray {
namespace {

constexpr UINT kIconMessage = WM_APP + 1;
// Posted by the status watch's thread: an answer waits to be taken.
constexpr UINT kStatusMessage = WM_APP + 3;
constexpr UINT kIconId = 1;
constexpr UINT_PTR kOpenCommand = 1;
constexpr UINT_PTR kQuitCommand = 2;
constexpr UINT_PTR kRestartCommand = 3;
constexpr UINT_PTR kSettingsCommand = 4;
// The supervisor's clock: restarts, quiet tries and the ports' watch.
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 1'000;
// How often the tray asks the keeper how the dosimeter is: a notice shows
// within this of the keeper's poll.
constexpr std::chrono::milliseconds kStatusEvery{5'000};
// How long the programs get to stop on Ctrl-C before they are ended hard. At
// the end of the session Windows ends the tray soon after WM_ENDSESSION, so it
// ends them itself well before; the keeper's store is transactional.
constexpr DWORD kQuitGraceMs = 5'000;
constexpr DWORD kEndSessionGraceMs = 2'000;

template <std::size_t N>
void copy_text(wchar_t (&field)[N], const std::wstring& text) {
  std::size_t length = std::min(text.size(), N - 1);
  std::wmemcpy(field, text.data(), length);
  field[length] = L'\0';
}

NOTIFYICONDATAW icon_data(HWND window) {
  NOTIFYICONDATAW data{};
  data.cbSize = sizeof(data);
  data.hWnd = window;
  data.uID = kIconId;
  return data;
}

struct MenuDestroyer {
  void operator()(HMENU menu) const { DestroyMenu(menu); }
};

}  // namespace

void TrayApp::open_viewer() {
  // A double-click is also a click: one page for both.
  const ULONGLONG now = GetTickCount64();
  if (opened_at_ != 0 && now - opened_at_ < GetDoubleClickTime()) return;
  opened_at_ = now;
  ShellExecuteW(nullptr, L"open", kViewerUrl, nullptr, nullptr, SW_SHOWNORMAL);
}

TrayApp::TrayApp(HINSTANCE instance, Supervisor& supervisor)
    : instance_(instance), supervisor_(supervisor) {
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = kWindowClass;
  RegisterClassExW(&window_class);
  // A hidden top-level window, not a message-only one: only top-level windows
  // hear of the end of the session.
  window_ = CreateWindowExW(0, kWindowClass, L"dosebridge", WS_OVERLAPPED, 0, 0, 0, 0, nullptr,
                            nullptr, instance, this);
  taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  add_icon();
}

TrayApp::~TrayApp() {
  stop_everything(kQuitGraceMs);
  if (window_) DestroyWindow(window_);
  UnregisterClassW(kWindowClass, instance_);
}

void TrayApp::add_icon() {
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
  data.uCallbackMessage = kIconMessage;
  data.hIcon = current_icon();
  copy_text(data.szTip, L"dosebridge: " + supervisor_.state());
  Shell_NotifyIconW(NIM_ADD, &data);
  data.uVersion = NOTIFYICON_VERSION_4;
  Shell_NotifyIconW(NIM_SETVERSION, &data);
}

HICON TrayApp::current_icon() const {
  IconLook look = IconLook::kRunning;
  if (supervisor_.given_up()) {
    look = IconLook::kGivenUp;
  } else if (supervisor_.state() == L"running" && !device_.words.empty()) {
    look = device_.look;
  }
  const TrayIcon& drawn = look == IconLook::kGivenUp        ? given_up_icon_
                          : look == IconLook::kAlert        ? alert_icon_
                          : look == IconLook::kNoNewReading ? no_new_reading_icon_
                                                            : running_icon_;
  return drawn.get() ? drawn.get() : LoadIconW(nullptr, IDI_APPLICATION);
}

void TrayApp::on_status(const StatusAnswer& answer) {
  if (stopped_ || session_ending_) return;
  device_ = answer.body ? ViewDevice(*answer.body) : DeviceView{};
  if (answer.body) {
    for (const KeeperNotice& notice : notices_.Unseen(NoticesIn(*answer.body))) {
      show_balloon(Widen(notice.summary), Widen(notice.body),
                   notice.alert ? NIIF_WARNING : NIIF_INFO);
    }
  }
  show_state();
}

void TrayApp::show_state() {
  const std::wstring state = supervisor_.state();
  const std::wstring tip =
      L"dosebridge: " +
      (state == L"running" && !device_.words.empty() ? Widen(device_.words) : state);
  const HICON icon = current_icon();
  if (tip == shown_tip_ && icon == shown_icon_) return;
  shown_tip_ = tip;
  shown_icon_ = icon;
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_TIP | NIF_ICON;
  data.hIcon = icon;
  copy_text(data.szTip, tip);
  Shell_NotifyIconW(NIM_MODIFY, &data);
  // The hidden window carries the words too, for tools that list windows.
  SetWindowTextW(window_, tip.c_str());
}

void TrayApp::notify(const std::wstring& text) {
  show_balloon(L"dosebridge", text, NIIF_WARNING);
}

void TrayApp::show_balloon(const std::wstring& title, const std::wstring& text, DWORD info_flags) {
  NOTIFYICONDATAW data = icon_data(window_);
  data.uFlags = NIF_INFO;
  data.dwInfoFlags = info_flags;
  copy_text(data.szInfoTitle, title);
  copy_text(data.szInfo, text);
  Shell_NotifyIconW(NIM_MODIFY, &data);
  // For a debugger or DebugView: which notifications the user was shown.
  OutputDebugStringW((L"dosebridge-tray: notification: " + title + L": " + text + L"\n").c_str());
}

void TrayApp::show_menu() {
  const std::unique_ptr<std::remove_pointer_t<HMENU>, MenuDestroyer> menu(CreatePopupMenu());
  AppendMenuW(menu.get(), MF_STRING, kOpenCommand, L"Open readings");
  AppendMenuW(menu.get(), MF_STRING, kSettingsCommand, L"Settings…");
  AppendMenuW(menu.get(), MF_STRING, kRestartCommand, L"Restart");
  AppendMenuW(menu.get(), MF_STRING, kQuitCommand, L"Quit");
  SetMenuDefaultItem(menu.get(), static_cast<UINT>(kOpenCommand), FALSE);
  POINT cursor;
  GetCursorPos(&cursor);
  SetForegroundWindow(window_);  // so that the menu closes when the user clicks elsewhere
  TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, window_, nullptr);
}

void TrayApp::on_exit(std::size_t index) {
  if (supervisor_.on_exit(index) && !session_ending_) notify(supervisor_.give_up_notice(index));
  show_state();
}

void TrayApp::restart() {
  supervisor_.stop_all(kQuitGraceMs);
  supervisor_.start_all();
  show_state();
}

void TrayApp::look_at_settings() {
  if (!settings_watch_.changed(SettingsStamp(settings_path_))) return;
  supervisor_.restart_settings_readers(kQuitGraceMs);
  show_state();
}

void TrayApp::poll_after_starts() {
  if (!status_watch_ || supervisor_.starts() == polled_after_starts_ ||
      !supervisor_.all_listening())
    return;
  polled_after_starts_ = supervisor_.starts();
  status_watch_->PollNow();
}

void TrayApp::stop_everything(DWORD grace_ms) {
  if (stopped_) return;
  stopped_ = true;
  KillTimer(window_, kTickTimer);
  supervisor_.stop_all(grace_ms);
  // After the keeper: a question to it under way ends at once.
  if (status_watch_) status_watch_->Stop();
  NOTIFYICONDATAW data = icon_data(window_);
  Shell_NotifyIconW(NIM_DELETE, &data);
}

LRESULT CALLBACK TrayApp::window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* app = reinterpret_cast<TrayApp*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (app && app->window_ == window) return app->handle(message, w, l);
  return DefWindowProcW(window, message, w, l);
}

LRESULT TrayApp::handle(UINT message, WPARAM w, LPARAM l) {
  if (message == taskbar_created_) {  // Explorer restarted: the icon is gone
    add_icon();
    return 0;
  }
  switch (message) {
    case kIconMessage:
      switch (LOWORD(l)) {
        case NIN_SELECT:
        case NIN_KEYSELECT:
        case WM_LBUTTONDBLCLK:
          open_viewer();
          break;
        case WM_CONTEXTMENU:
        case WM_RBUTTONUP:
          show_menu();
          break;
      }
      return 0;
    case WM_COMMAND:
      if (LOWORD(w) == kOpenCommand) open_viewer();
      if (LOWORD(w) == kQuitCommand) PostMessageW(window_, WM_CLOSE, 0, 0);
      if (LOWORD(w) == kSettingsCommand && !OpenSettings(settings_path_))
        notify(L"dosebridge cannot make its options file " + settings_path_ + L".");
      if (LOWORD(w) == kRestartCommand && !stopped_ && !session_ending_) restart();
      return 0;
    case kStatusMessage:
      if (status_watch_) {
        if (const std::optional<StatusAnswer> answer = status_watch_->Take()) on_status(*answer);
      }
      return 0;
    case kRetryMessage:  // the user started the tray again: try what does not run, now
      if (!stopped_ && !session_ending_) supervisor_.retry_now();
      show_state();
      return 0;
    case WM_TIMER:
      if (w == kTickTimer && !stopped_ && !session_ending_) {
        look_at_settings();
        supervisor_.tick();
        poll_after_starts();
        show_state();
      }
      return 0;
    case WM_QUERYENDSESSION:
      // The programs may hear of the end first and exit: no restarts from now on.
      session_ending_ = true;
      return TRUE;
    case WM_ENDSESSION:
      // The session ends once this returns: stop the programs now.
      if (w) {
        stop_everything(kEndSessionGraceMs);
      } else {  // the end was called off: start again what stopped meanwhile
        session_ending_ = false;
        supervisor_.retry_now();
        show_state();
      }
      return 0;
    case WM_CLOSE:
      stop_everything(kQuitGraceMs);
      DestroyWindow(window_);
      return 0;
    case WM_DESTROY:
      window_ = nullptr;
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcW(window_, message, w, l);
}

int TrayApp::run() {
  supervisor_.start_all();
  show_state();
  SetTimer(window_, kTickTimer, kTickMs, nullptr);
  status_watch_ = std::make_unique<StatusWatch>(
      FetchKeeperStatus, AskKeeperToPoll,
      [window = window_] { PostMessageW(window, kStatusMessage, 0, 0); }, kStatusEvery);
  for (;;) {
    std::vector<HANDLE> handles;
    std::vector<std::size_t> owners;
    if (!stopped_) {
      for (std::size_t i = 0; i < supervisor_.size(); ++i) {
        if (HANDLE process = supervisor_.process(i)) {
          handles.push_back(process);
          owners.push_back(i);
        }
      }
    }
    DWORD woke = MsgWaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(),
                                           FALSE, INFINITE, QS_ALLINPUT);
    if (woke < WAIT_OBJECT_0 + handles.size()) {
      on_exit(owners[woke - WAIT_OBJECT_0]);
      continue;
    }
    // A handle that cannot be waited on must not make this loop spin: wait
    // for the next message (the tick comes each second) and look again.
    if (woke == WAIT_FAILED) WaitMessage();
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) return static_cast<int>(message.wParam);
      TranslateMessage(&message);
      DispatchMessageW(&message);
    }
  }
}

}  // namespace tray
