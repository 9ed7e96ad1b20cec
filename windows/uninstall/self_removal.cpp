#include "windows/uninstall/self_removal.h"

#include <cstdint>
#include <cwchar>
#include <vector>

#include "windows/tray/unique_handle.h"

namespace uninstall {
namespace {

constexpr DWORD kLongestPath = 32768;

std::wstring own_file() {
  std::wstring path(kLongestPath, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), kLongestPath));
  return path;
}

std::wstring temp_folder() {
  std::wstring path(MAX_PATH + 1, L'\0');
  path.resize(GetTempPathW(MAX_PATH + 1, path.data()));
  return path;  // ends in a backslash
}

std::wstring quoted(const std::wstring& text) {
  return L"\"" + text + L"\"";
}

// Starts `program` with `command`, passing it these handles and no other.
DWORD start_with_handles(const std::wstring& program, std::wstring command,
                         const std::wstring& directory, std::vector<HANDLE> handles) {
  SIZE_T list_size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) return GetLastError();
  DWORD error = 0;
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                 handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
    error = GetLastError();
  } else {
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION process{};
    if (CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE,
                       EXTENDED_STARTUPINFO_PRESENT, nullptr, directory.c_str(),
                       &startup.StartupInfo, &process)) {
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      error = GetLastError();
    }
  }
  DeleteProcThreadAttributeList(attributes);
  return error;
}

}  // namespace

DWORD remove_after_exit(const std::wstring& folder) {
  const std::wstring own = own_file();
  const std::wstring temp = temp_folder();
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const std::wstring copy = temp + L"dosebridge-uninstall-" + id + L".exe";
  // Where this program's file waits for the end of this process, out of the folder.
  const std::wstring moved = temp + L"dosebridge-uninstalled-" + id + L".exe";

  if (!CopyFileW(own.c_str(), copy.c_str(), FALSE)) return GetLastError();
  // The copy goes when the last handle to it closes: the one its own process
  // inherits, at its end.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const tray::UniqueHandle copy_file(
      CreateFileW(copy.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  &inheritable, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!copy_file) {
    const DWORD error = GetLastError();
    DeleteFileW(copy.c_str());
    return error;
  }
  HANDLE self = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                       SYNCHRONIZE, TRUE, 0))
    return GetLastError();
  const tray::UniqueHandle own_process(self);

  const std::wstring command = quoted(copy) + L" " + kRemoveAfterExit + L" " +
                               std::to_wstring(reinterpret_cast<std::uintptr_t>(self)) + L" " +
                               quoted(moved) + L" " + quoted(own) + L" " + quoted(folder);
  if (const DWORD error = start_with_handles(copy, command, temp, {self, copy_file.get()}))
    return error;
  // A running program's file can be moved, though not deleted. Across drives
  // it cannot be moved: then the copy deletes it where it is, with the folder.
  if (MoveFileExW(own.c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING))
    RemoveDirectoryW(folder.c_str());
  return 0;
}

int finish_removal(int count, wchar_t** arguments) {
  if (count < 2) return ERROR_BAD_ARGUMENTS;
  const tray::UniqueHandle waited(reinterpret_cast<HANDLE>(
      static_cast<std::uintptr_t>(std::wcstoull(arguments[0], nullptr, 10))));
  if (WaitForSingleObject(waited.get(), INFINITE) != WAIT_OBJECT_0) return GetLastError();
  for (int i = 1; i + 1 < count; ++i) DeleteFileW(arguments[i]);
  RemoveDirectoryW(arguments[count - 1]);
  return 0;
}

}  // namespace uninstall
