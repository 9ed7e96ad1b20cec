#include "windows/tray/keeper_status.h"

#include <windows.h>
// winhttp.h needs windows.h first.
#include <winhttp.h>

#include <memory>
#include <type_traits>
#include <vector>

namespace tray {
namespace {

// The keeper answers /api/ only to requests addressed to localhost.
constexpr wchar_t kKeeperHost[] = L"localhost";
constexpr INTERNET_PORT kKeeperPort = 5001;
constexpr wchar_t kStatusPath[] = L"/api/status";
constexpr wchar_t kPollPath[] = L"/api/poll";
// On this computer an answer takes milliseconds; a keeper that takes longer
// is busy, and the next look will do.
constexpr int kStatusTimeoutMs = 1'000;
// A poll reads the dosimeter's log through the service, which takes seconds.
constexpr int kPollTimeoutMs = 30'000;
constexpr DWORD kMaxBody = 1 << 20;
constexpr DWORD kHttpOk = 200;

struct InternetCloser {
  void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using Internet = std::unique_ptr<std::remove_pointer_t<HINTERNET>, InternetCloser>;

// The body of the keeper's answer to `method path`, when it answers 200 in time.
std::optional<std::string> AskKeeper(const wchar_t* method, const wchar_t* path, int timeout_ms) {
  const Internet session(WinHttpOpen(L"dosebridge-tray", WINHTTP_ACCESS_TYPE_NO_PROXY,
                                     WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::nullopt;
  WinHttpSetTimeouts(session.get(), timeout_ms, timeout_ms, timeout_ms, timeout_ms);
  const Internet connection(WinHttpConnect(session.get(), kKeeperHost, kKeeperPort, 0));
  if (!connection) return std::nullopt;
  const Internet request(WinHttpOpenRequest(connection.get(), method, path, nullptr,
                                            WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, 0));
  if (!request ||
      !WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr))
    return std::nullopt;
  DWORD code = 0;
  DWORD size = sizeof(code);
  if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &code, &size, WINHTTP_NO_HEADER_INDEX) ||
      code != kHttpOk)
    return std::nullopt;
  std::string body;
  std::vector<char> chunk(4096);
  DWORD got = 0;
  while (WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &got) &&
         got > 0) {
    body.append(chunk.data(), got);
    if (body.size() > kMaxBody) return std::nullopt;
  }
  return body;
}

}  // namespace

std::optional<std::string> FetchKeeperStatus() {
  return AskKeeper(L"GET", kStatusPath, kStatusTimeoutMs);
}

void AskKeeperToPoll() {
  AskKeeper(L"POST", kPollPath, kPollTimeoutMs);
}

}  // namespace tray
