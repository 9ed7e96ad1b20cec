/*
 * Runs the installer's uninstaller inside the install folder and waits for it, reporting its exit
 * code or the Windows error that stopped the run.
 */
#include "windows/uninstall/uninstall_steps.h"

#include "windows/tray/unique_handle.h"

namespace uninstall {

StepsOutcome run_uninstall_steps(const std::wstring& folder, bool silent) {
  // "_?=" comes last and unquoted: the rest of the line is the folder.
  std::wstring command =
      L"\"" + folder + L"\\" + kStepsFile + L"\"" + (silent ? L" /S" : L"") + L" _?=" + folder;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                      &startup, &process))
    return {false, 0, GetLastError()};
  const tray::UniqueHandle steps(process.hProcess), thread(process.hThread);
  // A failed wait or exit-code query also counts as not started, so the caller reports the error
  // rather than an unknown exit code.
  if (WaitForSingleObject(steps.get(), INFINITE) != WAIT_OBJECT_0)
    return {false, 0, GetLastError()};
  StepsOutcome outcome{true, 0, 0};
  if (!GetExitCodeProcess(steps.get(), &outcome.exit_code)) return {false, 0, GetLastError()};
  return outcome;
}

}  // namespace uninstall
