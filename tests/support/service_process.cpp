/*
 * Starts the service binary as a ChildProcess, optionally with the simulator library preloaded and
 * pointed at a script in a private temporary folder. The constructor then waits until that very
 * process listens on the service port. This is checked by matching the inodes of listening sockets
 * in /proc/net/tcp and tcp6 against the socket links in /proc/<pid>/fd. The simulator's script and
 * its record file both live in the folder owned by the instance.
 */
#include "tests/support/service_process.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/wait_until.h"

namespace support {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;
// The state of a listening socket in /proc/net/tcp.
constexpr char kListenState[] = "0A";

// The inodes of the sockets listening on `port`, from /proc/net/tcp and tcp6.
std::set<std::string> ListeningInodes(const std::string& port) {
  char hex_port[8];
  // Port 5000 becomes ":1388"; uppercase, zero-padded hex matches how /proc/net/tcp writes the
  // local port.
  std::snprintf(hex_port, sizeof hex_port, ":%04X", std::stoi(port));
  std::set<std::string> inodes;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::istringstream lines(ReadFile(table));
    std::string line;
    // The first line holds the column names.
    std::getline(lines, line);  // the column names
    while (std::getline(lines, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
      fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
          timeout >> inode;
      // The local address ends in a colon and four hex digits, so its last five characters are
      // compared with hex_port.
      if (state == kListenState && local.size() > 5 && local.substr(local.size() - 5) == hex_port)
        inodes.insert(inode);
    }
  }
  return inodes;
}

// True when process `pid` holds a socket that listens on `port`: not just
// anybody, as another program on the same port would make every test fail
// in strange ways.
bool ListensOn(pid_t pid, const std::string& port) {
  const std::set<std::string> inodes = ListeningInodes(port);
  std::error_code error;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    const std::string target = std::filesystem::read_symlink(it->path(), error).string();
    // Links to sockets read "socket:[inode]"; substr drops the eight-character prefix and the
    // closing bracket.
    if (target.rfind("socket:[", 0) == 0 &&
        inodes.count(target.substr(8, target.size() - 9)) != 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

ServiceProcess::ServiceProcess(const ServiceOptions& options) {
  // The script is written before launch so the simulator finds it from the start.
  RewriteSimConfig(options.sim_config);
  // Without the preload the environment adds nothing, and the child gets only the test's own
  // variables.
  ChildOptions child{DOSEBRIDGE_BINARY, options.arguments, {}, options.max_open_files};
  if (options.preload_sim) {
    child.environment = {std::string("LD_PRELOAD=") + SIM_LIBRARY,
                         "DOSEBRIDGE_SIM=" + dir_.path() + "/sim.conf"};
  }
  process_ = std::make_unique<ChildProcess>(child);
  if (!options.wait_until_listening) return;
  // The predicate also holds once the process has exited, so a crashing service fails at once
  // instead of after kStartLimit. The second Running check tells that case apart from real
  // listening.
  if (!WaitUntil([&] { return ListensOn(pid(), kService.port) || !process_->Running(); },
                 kStartLimit) ||
      !process_->Running()) {
    throw std::runtime_error("service did not start listening on port " + kService.port +
                             " (is another program on it?): " + Stderr());
  }
}

void ServiceProcess::RewriteSimConfig(const std::string& text) {
  // The record line comes after the script text. WriteFile's rename means a session that reads the
  // script again never sees it half-written.
  WriteFile(dir_.path() + "/sim.conf", text + "\nrecord " + dir_.path() + "/sim.record\n");
}

std::string ServiceProcess::SimRecord() const {
  // "" when the simulator has recorded nothing yet.
  return ReadFile(dir_.path() + "/sim.record");
}

raw::Socket ConnectToService() {
  return raw::Connect(kService);
}

std::string ExchangeWithService(const std::string& bytes) {
  return raw::Exchange(kService, bytes);
}

}  // namespace support
