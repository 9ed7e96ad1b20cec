// uninstall.exe [/S]: uninstalls dosebridge, and returns once it is done.
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <memory>
#include <string>

#include "windows/tray/unique_handle.h"
#include "windows/uninstall/self_removal.h"
#include "windows/uninstall/uninstall_steps.h"

namespace {

// These exit codes are this program's own; when uninstall-steps.exe fails or is cancelled, its own
// code is passed through instead.
constexpr int kBadArguments = 2;
constexpr int kCannotStartSteps = 3;
constexpr int kFilesLeft = 4;
constexpr DWORD kLongestPath = 32768;
constexpr wchar_t kTitle[] = L"Uninstall dosebridge";

// Turns a Windows error code into the system's text for it, with trailing line breaks cut off;
// when no text is found it falls back to "error N".
std::wstring system_message(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const std::unique_ptr<wchar_t, tray::LocalFreer> owned(text);
  std::wstring message = text ? text : L"error " + std::to_wstring(error);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r'))
    message.pop_back();
  return message;
}

// The folder of the running uninstall.exe: the module path up to, but not including, its last
// backslash.
std::wstring own_folder() {
  std::wstring path(kLongestPath, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), kLongestPath));
  return path.substr(0, path.find_last_of(L'\\'));
}

// With /S no message box is shown, so the exit code alone tells the outcome.
void tell(bool silent, const std::wstring& text) {
  if (!silent) MessageBoxW(nullptr, text.c_str(), kTitle, MB_OK | MB_ICONERROR);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  const std::unique_ptr<wchar_t*, tray::LocalFreer> arguments(
      CommandLineToArgvW(GetCommandLineW(), &count));
  if (!arguments) return kBadArguments;
  wchar_t** argv = arguments.get();
  // The waiting copy that remove_after_exit starts is recognised only by its first argument; the
  // arguments after it go to finish_removal.
  if (count >= 2 && std::wstring(argv[1]) == uninstall::kRemoveAfterExit)
    return uninstall::finish_removal(count - 2, argv + 2);

  bool silent = false;
  for (int i = 1; i < count; ++i) {
    if (_wcsicmp(argv[i], L"/S") == 0) silent = true;
  }
  // Any argument other than /S, in any letter case, stops the uninstall before anything is
  // changed.
  for (int i = 1; i < count; ++i) {
    if (_wcsicmp(argv[i], L"/S") != 0) {
      tell(silent, L"uninstall.exe: unknown option \"" + std::wstring(argv[i]) +
                       L"\". Run it without options, or with /S to uninstall without asking.");
      return kBadArguments;
    }
  }

  const std::wstring folder = own_folder();
  // Whoever started us may have left us in the folder, which would then stay.
  wchar_t temp[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, temp)) SetCurrentDirectoryW(temp);

  const uninstall::StepsOutcome steps = uninstall::run_uninstall_steps(folder, silent);
  if (!steps.started) {
    tell(silent, L"Cannot run " + folder + L"\\" + uninstall::kStepsFile + L": " +
                     system_message(steps.error));
    return kCannotStartSteps;
  }
  // Cancelled or failed: the steps have said so; everything else stays.
  if (steps.exit_code != 0) return static_cast<int>(steps.exit_code);

  // The steps have ended, so their file can go now; this program's own file, and the folder, are
  // left to the copy that remove_after_exit starts.
  DeleteFileW((folder + L"\\" + uninstall::kStepsFile).c_str());
  if (const DWORD error = uninstall::remove_after_exit(folder)) {
    tell(silent, L"dosebridge is uninstalled, but " + folder + L" and uninstall.exe in it stay: " +
                     system_message(error) + L" Delete that folder yourself.");
    return kFilesLeft;
  }
  // This is success, though this program's file, and the folder when that file could not be moved
  // out, go only after this process ends.
  return 0;
}
