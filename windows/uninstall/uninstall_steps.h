// The installer's own uninstaller (NSIS), run in place and waited for.
#pragma once

#include <windows.h>

#include <string>

namespace uninstall {

// Its file, beside uninstall.exe.
inline constexpr wchar_t kStepsFile[] = L"uninstall-steps.exe";

struct StepsOutcome {
  bool started = false;
  DWORD exit_code = 0;  // when started
  DWORD error = 0;      // when not
};

// Runs <folder>\uninstall-steps.exe on <folder> itself: without "_?=" it would
// copy itself to Temp, start that copy and return at once.
StepsOutcome run_uninstall_steps(const std::wstring& folder, bool silent);

}  // namespace uninstall
