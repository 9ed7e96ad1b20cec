// Under wine: the keeper names a read-only database by its own name when the
// folder holds letters outside the ANSI code page. Prints one line per case
// and exits with the number of failures.
#include <windows.h>

#include <cstdio>
#include <string>

#include "keeper/store/file_at_fault.h"

namespace {

std::string Utf8(const std::wstring& wide) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string text(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, text.data(), size, nullptr, nullptr);
  text.resize(size - 1);
  return text;
}

struct Case {
  const char* label;
  DWORD attributes;
  const char* reason;  // empty: nothing is named
};

}  // namespace

int main() {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring folder =
      std::wstring(temp) + L"Gr\u00fc\u00dfe \u03a9mega " + std::to_wstring(GetCurrentProcessId());
  const std::wstring database = folder + L"\\readings.sqlite3";
  CreateDirectoryW(folder.c_str(), nullptr);
  CloseHandle(CreateFileW(database.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr));

  const Case cases[] = {
      {"a read-only database under a non-ASCII folder is named", FILE_ATTRIBUTE_READONLY,
       "Permission denied"},
      {"a writable database under a non-ASCII folder is not named", FILE_ATTRIBUTE_NORMAL, ""},
  };
  int failures = 0;
  for (const Case& c : cases) {
    SetFileAttributesW(database.c_str(), c.attributes);
    const std::string expected = *c.reason ? Utf8(database) + " (" + c.reason + ")" : std::string();
    const std::string actual = keeper::FileAtFault(Utf8(database));
    const bool ok = actual == expected;
    std::printf("%s %s\n", ok ? "ok   " : "FAIL ", c.label);
    if (!ok)
      std::printf("      expected [%s]\n      actual   [%s]\n", expected.c_str(), actual.c_str());
    failures += ok ? 0 : 1;
  }
  SetFileAttributesW(database.c_str(), FILE_ATTRIBUTE_NORMAL);
  DeleteFileW(database.c_str());
  RemoveDirectoryW(folder.c_str());
  return failures;
}
