// Runs the real keeper against a stub service, for end-to-end tests.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/keeper/build_paths.h"
#include "tests/support/child_process.h"
#include "tests/support/files.h"
#include "tests/support/http_client.h"
#include "tests/support/raw_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace keeper_test {

using support::ChildOptions;
using support::ChildProcess;
using support::HttpReply;
using support::ReadFile;
using support::TempDir;
using support::WaitUntil;
using support::WriteFile;

// Runs the keeper's `export` subcommand; returns the exit status.
int RunExport(const std::vector<std::string>& arguments, std::string* out, std::string* err);

// The keeper on an ephemeral port of 127.0.0.1.
class KeeperProcess {
 public:
  // `service`: HOST:PORT of the service to poll.
  // `wrapper`: a command that runs the keeper's command line after its own words.
  KeeperProcess(const std::string& db, const std::string& service,
                std::vector<std::string> extra = {}, std::vector<std::string> wrapper = {});
  ChildProcess& process() { return *process_; }
  unsigned short port() const { return port_; }

 private:
  std::unique_ptr<ChildProcess> process_;
  unsigned short port_ = 0;
};

// Sends raw bytes to 127.0.0.1:port and reads until the server closes.
std::string ExchangeRaw(unsigned short port, const std::string& bytes);
// One request with "Connection: close"; `host` empty: "localhost:<port>".
HttpReply Request(unsigned short port, const std::string& method, const std::string& target,
                  const std::string& host = "");
// POST /api/poll.
HttpReply PollNow(unsigned short port);

// A stand-in for the service on an ephemeral port: answers every request with
// the current body (a readout, or anything a test needs).
class StubService {
 public:
  StubService();
  ~StubService();
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void SetBody(const std::string& body);
  // Hangs up on every request without an answer, as a crashing service
  // would, until Resume.
  void Pause() { answering_ = false; }
  void Resume() { answering_ = true; }
  int requests() const { return requests_; }

 private:
  void Listen();
  void Serve();

  unsigned short port_ = 0;
  raw::Socket listener_;
  std::mutex mutex_;
  std::string body_;
  std::atomic<int> requests_{0};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> answering_{true};
  std::thread thread_;
};

// A readout document as the service writes it: points are
// {id, time, radiation, period} texts.
struct Point {
  std::string id, time, radiation, period;
};
std::string ReadoutBody(const std::string& serial, const std::vector<Point>& points,
                        const std::string& status = "0");

// The result of a one-value SQL query on the database, with the sqlite3 C API.
std::string QueryOne(const std::string& db, const std::string& sql);

}  // namespace keeper_test
