#include "tests/keeper/keeper_harness.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
constexpr auto kReplyLimit = 60s;
// How long the stub waits for a connection before it looks whether to stop.
constexpr int kStubPollMs = 20;
// A user's own options file must not change what a test sees: the default
// place points where there is none.
const std::vector<std::string> kNoUserConfig = {"XDG_CONFIG_HOME=/nonexistent/dosebridge-tests"};

}  // namespace

int RunExport(const std::vector<std::string>& arguments, std::string* out, std::string* err) {
  std::vector<std::string> all{"export"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  ChildProcess child(KeeperBinary(), all, kNoUserConfig);
  const int status = child.WaitForExit();
  *out = child.Stdout();
  *err = child.Stderr();
  return status;
}

KeeperProcess::KeeperProcess(const std::string& db, const std::string& service,
                             std::vector<std::string> extra, std::vector<std::string> wrapper) {
  std::vector<std::string> arguments{"--db", db, "--service", service, "--listen", "127.0.0.1:0"};
  arguments.insert(arguments.end(), extra.begin(), extra.end());
  std::string binary = KeeperBinary();
  if (!wrapper.empty()) {
    arguments.insert(arguments.begin(), binary);
    arguments.insert(arguments.begin(), wrapper.begin() + 1, wrapper.end());
    binary = wrapper.front();
  }
  process_ = std::make_unique<ChildProcess>(binary, arguments, kNoUserConfig);
  const std::string marker = "serving http://127.0.0.1:";
  std::string err;
  const bool serving = WaitUntil(
      [&] {
        err = process_->Stderr();
        const std::size_t at = err.find(marker);
        return (at != std::string::npos && err.find('\n', at) != std::string::npos) ||
               !process_->Running();
      },
      kStartLimit);
  const std::size_t at = err.find(marker);
  if (!serving || at == std::string::npos)
    throw std::runtime_error("keeper did not start: " + process_->Stderr());
  port_ = static_cast<unsigned short>(std::stoi(err.substr(at + marker.size())));
}

std::string ExchangeRaw(unsigned short port, const std::string& bytes) {
  const raw::Socket socket = raw::Connect({"127.0.0.1", std::to_string(port)});
  if (!socket.is_open()) return "";
  raw::SendAll(socket, bytes);
  return raw::ReadToEnd(socket, kReplyLimit);
}

HttpReply Request(unsigned short port, const std::string& method, const std::string& target,
                  const std::string& host) {
  support::HttpRequest request;
  request.method = method;
  request.target = target;
  request.host_field = host.empty() ? "localhost:" + std::to_string(port) : host;
  return support::SendHttp("127.0.0.1", std::to_string(port), request);
}

HttpReply PollNow(unsigned short port) {
  return Request(port, "POST", "/api/poll");
}

StubService::StubService() {
  Listen();
  thread_ = std::thread([this] { Serve(); });
}

StubService::~StubService() {
  stopping_ = true;
  thread_.join();
}

void StubService::Listen() {
  listener_ = raw::Socket(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  const int one = 1;
  setsockopt(listener_.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener_.fd(), 16) != 0) {
    throw std::runtime_error("stub cannot listen");
  }
  socklen_t size = sizeof address;
  getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
}

void StubService::SetBody(const std::string& body) {
  std::lock_guard<std::mutex> lock(mutex_);
  body_ = body;
}

void StubService::Serve() {
  while (!stopping_) {
    pollfd p{listener_.fd(), POLLIN, 0};
    if (poll(&p, 1, kStubPollMs) <= 0) continue;
    const raw::Socket connection(accept4(listener_.fd(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection.is_open() || !answering_) continue;
    std::string request;
    char chunk[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = recv(connection.fd(), chunk, sizeof chunk, 0);
      if (n <= 0) break;
      request.append(chunk, static_cast<std::size_t>(n));
    }
    ++requests_;
    std::string body;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      body = body_;
    }
    raw::SendAll(connection,
                 "HTTP/1.1 200 OK\r\nContent-Type: text/javascript\r\nContent-Length: " +
                     std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
  }
}

std::string ReadoutBody(const std::string& serial, const std::vector<Point>& points,
                        const std::string& status) {
  std::string text =
      "k({\n    \"DeviceInfo\":\n    {\n        \"Model\": \"1212\",\n"
      "        \"SerialNumber\": \"" +
      serial + "\"\n    },\n";
  if (status == "0") {
    text += "    \"RadiationPoints\":\n    [\n";
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point& p = points[i];
      text += "        {\n            \"id\": \"" + p.id + "\",\n            \"time\": \"" +
              p.time + "\",\n            \"radiation\": \"" + p.radiation +
              "\",\n            \"period\": \"" + p.period + "\"\n        }";
      text += i + 1 < points.size() ? ",\n" : "\n";
    }
    text += "    ],\n";
  }
  return text + "    \"Status\": \"" + status + "\"\n}\n);";
}

std::string QueryOne(const std::string& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  std::string result = "<error>";
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const auto* text = sqlite3_column_text(statement, 0);
      result = text ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(handle);
  return result;
}

}  // namespace keeper_test
