/*
 * Finds the keeper's options file under the roaming application-data folder, reads its last-write
 * time for the tray's change watch, and opens it in Notepad after writing the template when the
 * file does not exist yet. An empty path from SettingsPath makes SettingsStamp report nothing and
 * OpenSettings return false.
 */
#include "windows/tray/settings_file.h"

#include <windows.h>
// shlobj.h and shellapi.h need windows.h first.
#include <shellapi.h>
#include <shlobj.h>

#include <cstring>
#include <memory>

#include "windows/tray/settings_template.h"
#include "windows/tray/unique_handle.h"

namespace tray {
namespace {

// The same known folder and name as the keeper's own default.
constexpr wchar_t kSettingsFolder[] = L"\\dosebridge";
constexpr wchar_t kSettingsName[] = L"\\keeper.conf";

// Frees the string that SHGetKnownFolderPath allocates, so that every return path releases it.
struct CoTaskFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

std::wstring RoamingFolder() {
  wchar_t* found = nullptr;
  const HRESULT result =
      SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_CREATE, nullptr, &found);
  // Owns the buffer even when the call failed; the condition below then decides whether to copy
  // it.
  const std::unique_ptr<wchar_t, CoTaskFree> folder(found);
  return SUCCEEDED(result) && found ? std::wstring(found) : std::wstring();
}

// Writes the template into a new file; an existing one is left as it is.
bool MakeFromTemplate(const std::wstring& path) {
  // Makes the folder, which is the part of the path before its last backslash; an error here, such
  // as the folder already existing, is left for CreateFileW to reveal.
  CreateDirectoryW(path.substr(0, path.find_last_of(L'\\')).c_str(), nullptr);
  // CREATE_NEW fails when the file exists, so a file the user already has is never overwritten.
  const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  // An existing file counts as success; any other failure to create it returns false.
  if (!file) return GetLastError() == ERROR_FILE_EXISTS;
  // strlen counts the template's bytes without its terminator, so the file holds no trailing NUL.
  const DWORD size = static_cast<DWORD>(std::strlen(kSettingsTemplate));
  DWORD written = 0;
  return WriteFile(file.get(), kSettingsTemplate, size, &written, nullptr) && written == size;
}

}  // namespace

std::wstring SettingsPath() {
  const std::wstring roaming = RoamingFolder();
  return roaming.empty() ? roaming : roaming + kSettingsFolder + kSettingsName;
}

Stamp SettingsStamp(const std::wstring& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (path.empty() || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
    return std::nullopt;
  // Joins the two 32-bit halves of the FILETIME into one 64-bit number, so that StampWatch
  // compares a single value.
  return (static_cast<std::uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) |
         data.ftLastWriteTime.dwLowDateTime;
}

bool OpenSettings(const std::wstring& path) {
  if (path.empty() || !MakeFromTemplate(path)) return false;
  // The quotes keep a path with a space in the user's folder name as one argument to Notepad.
  const std::wstring quoted = L"\"" + path + L"\"";
  // ShellExecuteW reports success with a value above 32; lower values are error codes.
  return reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", L"notepad.exe", quoted.c_str(),
                                                 nullptr, SW_SHOWNORMAL)) > 32;
}

}  // namespace tray
