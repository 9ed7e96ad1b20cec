#include "windows/tray/port_probe.h"

#include <winsock2.h>
#include <ws2tcpip.h>

namespace tray {
namespace {

// Binds the port exclusively, as a listener would, and lets it go at once.
bool CanBind(const sockaddr* address, int length) {
  const SOCKET probe = socket(address->sa_family, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return true;  // no such family here: nothing can hold it
  BOOL exclusive = TRUE;
  setsockopt(probe, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive),
             sizeof(exclusive));
  const bool bound = bind(probe, address, length) == 0;
  const bool taken =
      !bound && (WSAGetLastError() == WSAEADDRINUSE || WSAGetLastError() == WSAEACCES);
  closesocket(probe);
  return !taken;
}

}  // namespace

bool PortIsFree(unsigned short port) {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return true;
  sockaddr_in v4{};
  v4.sin_family = AF_INET;
  v4.sin_port = htons(port);
  v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sockaddr_in6 v6{};
  v6.sin6_family = AF_INET6;
  v6.sin6_port = htons(port);
  v6.sin6_addr = in6addr_loopback;
  const bool free = CanBind(reinterpret_cast<const sockaddr*>(&v4), sizeof(v4)) &&
                    CanBind(reinterpret_cast<const sockaddr*>(&v6), sizeof(v6));
  WSACleanup();
  return free;
}

}  // namespace tray
