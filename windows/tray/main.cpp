// dosebridge-tray: starts dosebridge.exe and dosebridge-keeper.exe without
// console windows, keeps them running and shows their state in the
// notification area.
//   dosebridge-tray.exe          start (a second copy opens the viewer instead)
//   dosebridge-tray.exe --quit   stop a running copy and both programs
//   dosebridge-tray.exe --settings   open the keeper's options file, made first when missing
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <memory>
#include <string>
#include <vector>

#include "windows/tray/settings_file.h"
#include "windows/tray/supervisor.h"
#include "windows/tray/tray_app.h"
#include "windows/tray/tray_names.h"
#include "windows/tray/unique_handle.h"

namespace {

constexpr int kUsageExitCode = 2;
// A copy runs but did not stop: it could not be reached, or took too long.
constexpr int kQuitFailedExitCode = 1;
// The options file could not be made, or Notepad not started.
constexpr int kSettingsFailedExitCode = 1;
// Long enough for both programs' grace to stop on Ctrl-C, and then some.
constexpr DWORD kQuitWaitMs = 20'000;
constexpr DWORD kMaxPath = 32'768;
// Where the programs listen when the tray starts them (without options).
constexpr unsigned short kServicePort = 5000;
constexpr unsigned short kKeeperPort = 5001;
constexpr wchar_t kUsage[] =
    L"usage: dosebridge-tray.exe [--quit | --settings]\n"
    L"  Without options: starts dosebridge and dosebridge-keeper with an icon in the notification "
    L"area.\n"
    L"  --quit: stops the running copy and both programs.\n"
    L"  --settings: opens the keeper's options file in Notepad, made from a template when "
    L"missing.\n";

std::wstring own_folder() {
  std::wstring path(kMaxPath, L'\0');
  DWORD length = GetModuleFileNameW(nullptr, path.data(), kMaxPath);
  path.resize(length);
  return path.substr(0, path.find_last_of(L'\\'));
}

void show_usage() {
  HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
  DWORD written = 0;
  if (error && error != INVALID_HANDLE_VALUE && GetFileType(error) != FILE_TYPE_UNKNOWN) {
    int size = WideCharToMultiByte(CP_UTF8, 0, kUsage, -1, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, kUsage, -1, text.data(), size, nullptr, nullptr);
    WriteFile(error, text.data(), static_cast<DWORD>(text.size() - 1), &written, nullptr);
  } else {
    MessageBoxW(nullptr, kUsage, L"dosebridge", MB_OK | MB_ICONINFORMATION);
  }
}

bool copy_runs() {
  const tray::UniqueHandle mutex(OpenMutexW(SYNCHRONIZE, FALSE, tray::kInstanceMutex));
  return static_cast<bool>(mutex);
}

// Asks the running copy to stop and waits until it has: 0 also when none runs.
int quit_running_copy() {
  HWND window = FindWindowW(tray::kWindowClass, nullptr);
  if (!window) return copy_runs() ? kQuitFailedExitCode : 0;
  DWORD process_id = 0;
  GetWindowThreadProcessId(window, &process_id);
  tray::UniqueHandle process(OpenProcess(SYNCHRONIZE, FALSE, process_id));
  if (!process || !PostMessageW(window, WM_CLOSE, 0, 0)) return kQuitFailedExitCode;
  return WaitForSingleObject(process.get(), kQuitWaitMs) == WAIT_OBJECT_0 ? 0 : kQuitFailedExitCode;
}

// The tray borrows its programs' console to stop them with Ctrl-C, and must
// not stop itself. A handler, unlike the "ignore Ctrl-C" flag, is not
// inherited: the programs started later still stop on Ctrl-C.
BOOL WINAPI ignore_console_events(DWORD) {
  return TRUE;
}

// Every program the tray starts ends with it, even when the tray is ended hard.
tray::UniqueHandle make_job() {
  tray::UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (job)
    SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits));
  return job;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  int argc = 0;
  const std::unique_ptr<LPWSTR, tray::LocalFreer> argv(
      CommandLineToArgvW(GetCommandLineW(), &argc));
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < argc; ++i) args.emplace_back(argv.get()[i]);
  if (args.size() == 1 && args[0] == tray::kQuitOption) return quit_running_copy();
  if (args.size() == 1 && args[0] == tray::kSettingsOption)
    return tray::OpenSettings(tray::SettingsPath()) ? 0 : kSettingsFailedExitCode;
  if (!args.empty()) {
    show_usage();
    return kUsageExitCode;
  }

  tray::UniqueHandle instance_mutex(CreateMutexW(nullptr, FALSE, tray::kInstanceMutex));
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    // Already running: the user wants the readings, and whatever has stopped started again.
    if (HWND window = FindWindowW(tray::kWindowClass, nullptr))
      PostMessageW(window, tray::kRetryMessage, 0, 0);
    ShellExecuteW(nullptr, L"open", tray::kViewerUrl, nullptr, nullptr, SW_SHOWNORMAL);
    return 0;
  }
  SetConsoleCtrlHandler(ignore_console_events, TRUE);
  std::wstring folder = own_folder();
  tray::UniqueHandle job = make_job();
  tray::Supervisor supervisor({{L"service", folder + L"\\dosebridge.exe", kServicePort, false},
                               {L"keeper", folder + L"\\dosebridge-keeper.exe", kKeeperPort, true}},
                              job.get());
  tray::TrayApp app(instance, supervisor);
  return app.run();
}
