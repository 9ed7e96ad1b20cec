// Windows: the database in the user's local application data, the viewer in
// web\ beside the executable. Paths go through the wide API and come back as
// UTF-8, so that a user folder with any letters works.
#include <windows.h>
// shlobj.h needs windows.h first.
#include <shlobj.h>

#include <filesystem>
#include <memory>
#include <string>

#include "keeper/cli/default_paths.h"

namespace keeper {
namespace {

namespace fs = std::filesystem;

constexpr wchar_t kConfigName[] = L"dosebridge\\keeper.conf";
constexpr wchar_t kDatabaseName[] = L"dosebridge\\readings.sqlite3";
constexpr wchar_t kViewerFolder[] = L"web";
constexpr wchar_t kViewerPage[] = L"index.html";
constexpr DWORD kMaxPath = 32'768;

// C++17's u8string() is a std::string holding UTF-8.
std::string Utf8(const fs::path& path) {
  return path.u8string();
}

struct CoTaskFree {
  void operator()(wchar_t* text) const { CoTaskMemFree(text); }
};

// `name` in a known folder of the user's, or relative when it has none.
std::string InKnownFolder(REFKNOWNFOLDERID known, const wchar_t* name) {
  wchar_t* found = nullptr;
  const HRESULT result = SHGetKnownFolderPath(known, KF_FLAG_CREATE, nullptr, &found);
  const std::unique_ptr<wchar_t, CoTaskFree> folder(found);
  if (FAILED(result)) return Utf8(fs::path(name));
  return Utf8(fs::path(folder.get()) / name);
}

}  // namespace

// The roaming folder: settings follow the user, readings stay on the machine.
std::string DefaultConfigPath() {
  return InKnownFolder(FOLDERID_RoamingAppData, kConfigName);
}

const char* DefaultConfigHint() {
  return "%APPDATA%\\dosebridge\\keeper.conf";
}

std::string DefaultDatabasePath() {
  return InKnownFolder(FOLDERID_LocalAppData, kDatabaseName);
}

const char* DefaultDatabaseHint() {
  return "%LOCALAPPDATA%\\dosebridge\\readings.sqlite3";
}

std::string DefaultWebDir() {
  std::wstring executable(kMaxPath, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, executable.data(), kMaxPath);
  if (length == 0 || length >= kMaxPath) return "";
  executable.resize(length);
  const fs::path beside = fs::path(executable).parent_path() / kViewerFolder;
  std::error_code error;
  return fs::is_regular_file(beside / kViewerPage, error) ? Utf8(beside) : "";
}

}  // namespace keeper
