// The last file of an uninstall is the running uninstall.exe itself, which
// Windows does not let a program delete while it runs. A copy of it in Temp,
// opened with FILE_FLAG_DELETE_ON_CLOSE, waits for this process to end,
// deletes its file and the emptied folder, and goes with its own end.
#pragma once

#include <windows.h>

#include <string>

namespace uninstall {

// The option that makes uninstall.exe that waiting copy.
inline constexpr wchar_t kRemoveAfterExit[] = L"--remove-after-exit";

// Starts the copy, then moves this program's file out of the folder and
// removes the folder. Returns 0, or the error that kept the copy from starting
// (the file and the folder then stay).
DWORD remove_after_exit(const std::wstring& folder);

// The copy's part: arguments after kRemoveAfterExit are the handle of the
// process to wait for, then the files to delete, then the folder to remove.
int finish_removal(int count, wchar_t** arguments);

}  // namespace uninstall
