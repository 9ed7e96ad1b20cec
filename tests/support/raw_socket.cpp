/*
 * A byte-level TCP client on POSIX sockets: Connect resolves and connects, SendAll writes, and
 * every read goes through ReadSome, which polls against one shared deadline. ReadToEnd reads until
 * end of stream, reset or timeout. Exchange also uses the reply's Content-Length to see when the
 * reply is complete, then waits only briefly for the close. Socket owns its descriptor and hands
 * it on by release, leaving the source at -1.
 */
#include "tests/support/raw_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "tests/support/wait_until.h"

namespace raw {
namespace {

using namespace std::chrono_literals;

// How long a whole reply may take to arrive (a slow device holds it back).
constexpr auto kReplyLimit = 60s;
// How long the end of stream may lag behind the reply's last byte.
constexpr auto kEndOfStreamLimit = 2s;
constexpr std::size_t kChunkSize = 65536;

// The reply's full length per its Content-Length, or 0 while the head is incomplete.
std::size_t ExpectedLength(const std::string& reply) {
  // Example: "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" has head_end 34, giving 34 + 4 +
  // 5 = 43, its full size.
  const std::size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return 0;
  // Only this exact spelling, right after a line break, is seen; any other makes the reply count
  // as head only.
  const std::string name = "\r\nContent-Length: ";
  const std::size_t at = reply.find(name);
  // A match past the head lies in the body and is ignored.
  if (at == std::string::npos || at > head_end) return head_end + 4;
  // strtoul stops at the CR that ends the value.
  return head_end + 4 + std::strtoul(reply.c_str() + at + name.size(), nullptr, 10);
}

// Appends what one read gives; false once the stream has ended or `deadline` passed.
bool ReadSome(const Socket& socket, std::chrono::steady_clock::time_point deadline,
              std::string* bytes, End* end) {
  // The time left is recomputed on every call, so successive reads share one deadline; under 1 ms
  // left truncates to 0 and counts as a timeout.
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  pollfd p{socket.fd(), POLLIN, 0};
  // poll gives 0 on timeout and -1 on error; both report kTimeOut.
  if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) {
    *end = End::kTimeOut;
    return false;
  }
  char chunk[kChunkSize];
  // recv gives 0 on an orderly close by the peer, and a negative value on a reset or other error.
  const ssize_t n = recv(socket.fd(), chunk, sizeof chunk, 0);
  if (n <= 0) {
    *end = n == 0 ? End::kEndOfStream : End::kReset;
    return false;
  }
  bytes->append(chunk, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
  // Without this check a self-move would close the socket's own descriptor.
  if (this != &other) {
    if (fd_ >= 0) close(fd_);
    fd_ = other.release();
  }
  return *this;
}

Socket::~Socket() {
  if (fd_ >= 0) close(fd_);
}

int Socket::release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

Socket Connect(const Endpoint& endpoint, int receive_buffer) {
  addrinfo hints{};
  // AI_ADDRCONFIG returns only address families configured on this host.
  hints.ai_flags = AI_ADDRCONFIG;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  addrinfo* found = nullptr;
  if (getaddrinfo(endpoint.host.c_str(), endpoint.port.c_str(), &hints, &found) != 0 || !found)
    return Socket();
  // Only the first result is tried. SOCK_CLOEXEC keeps the descriptor out of any program the test
  // starts.
  Socket socket(::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol));
  if (socket.is_open() && receive_buffer > 0)
    setsockopt(socket.fd(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
  const bool connected =
      socket.is_open() && connect(socket.fd(), found->ai_addr, found->ai_addrlen) == 0;
  // Freed only after connect, because ai_addr points into this list.
  freeaddrinfo(found);
  if (!connected) return Socket();
  const int one = 1;
  // Small writes go out at once instead of being held back to be coalesced.
  setsockopt(socket.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return socket;
}

bool WaitUntilListening(const Endpoint& endpoint, std::chrono::milliseconds limit) {
  // Each probe's socket closes as soon as the temporary goes away.
  return support::WaitUntil([&] { return Connect(endpoint).is_open(); }, limit);
}

unsigned short FreeLoopbackPort() {
  // Binding port 0 lets the kernel pick one. The probe closes on return, so nothing reserves the
  // port afterwards.
  const Socket probe(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (!probe.is_open() ||
      bind(probe.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      getsockname(probe.fd(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    throw std::runtime_error("no free port");
  }
  return ntohs(address.sin_port);
}

void SendAll(const Socket& socket, const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; on any error
    // the rest is dropped without notice.
    const ssize_t n = send(socket.fd(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<std::size_t>(n);
  }
}

std::string ReadToEnd(const Socket& socket, std::chrono::milliseconds limit, End* end) {
  std::string bytes;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  End how = End::kTimeOut;
  // ReadSome does all the work; the loop ends on timeout, reset or end of stream.
  while (ReadSome(socket, deadline, &bytes, &how)) {
  }
  if (end) *end = how;
  return bytes;
}

std::string Exchange(const Endpoint& endpoint, const std::string& bytes) {
  const Socket socket = Connect(endpoint);
  // This marker cannot equal any real reply.
  if (!socket.is_open()) return "<no connection>";
  SendAll(socket, bytes);
  std::string reply;
  End end = End::kTimeOut;
  auto deadline = std::chrono::steady_clock::now() + kReplyLimit;
  bool whole = false;
  while (ReadSome(socket, deadline, &reply, &end)) {
    const std::size_t expected = ExpectedLength(reply);
    // Once the reply is complete the deadline shrinks to kEndOfStreamLimit; bytes that still
    // arrive are appended and spoil the length check below.
    if (!whole && expected > 0 && reply.size() >= expected) {
      whole = true;  // from here on, only the end of stream may come
      deadline = std::chrono::steady_clock::now() + kEndOfStreamLimit;
    }
  }
  const std::size_t expected = ExpectedLength(reply);
  // With expected 43, only exactly 43 bytes followed by end of stream pass; a 44th byte, a reset
  // or a timeout appends the marker.
  if (end != End::kEndOfStream || expected == 0 || reply.size() != expected)
    reply += "<no end of stream>";
  return reply;
}

}  // namespace raw
