// Under wine: listens to what the programs of this session write with
// OutputDebugString, as DebugView does, and prints each string on its own
// line, flushed, until it is ended. Prints "listening" first, once the
// buffer is in place: a string written before then goes unheard.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

// The buffer that OutputDebugString fills: the writer's process id, then the text.
constexpr DWORD kBufferSize = 4096;
constexpr wchar_t kBufferName[] = L"DBWIN_BUFFER";
constexpr wchar_t kBufferReadyName[] = L"DBWIN_BUFFER_READY";
constexpr wchar_t kDataReadyName[] = L"DBWIN_DATA_READY";

}  // namespace

int wmain() {
  const HANDLE buffer_ready = CreateEventW(nullptr, FALSE, FALSE, kBufferReadyName);
  const HANDLE data_ready = CreateEventW(nullptr, FALSE, FALSE, kDataReadyName);
  const HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                            kBufferSize, kBufferName);
  if (!buffer_ready || !data_ready || !mapping) {
    std::fprintf(stderr, "cannot make the debug output buffer: error %lu\n", GetLastError());
    return 1;
  }
  const auto* buffer =
      static_cast<const char*>(MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, kBufferSize));
  if (!buffer) {
    std::fprintf(stderr, "cannot map the debug output buffer: error %lu\n", GetLastError());
    return 1;
  }
  std::puts("listening");
  std::fflush(stdout);
  for (;;) {
    SetEvent(buffer_ready);
    if (WaitForSingleObject(data_ready, INFINITE) != WAIT_OBJECT_0) return 1;
    const char* text = buffer + sizeof(DWORD);
    std::fwrite(text, 1, strnlen(text, kBufferSize - sizeof(DWORD)), stdout);
    if (text[0] == '\0' || text[std::strlen(text) - 1] != '\n') std::fputc('\n', stdout);
    std::fflush(stdout);
  }
}
