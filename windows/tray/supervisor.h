// Keeps the tray's programs running, by the rules of Supervision: their
// processes, the clock and the ports of this computer, and the words that
// tell the user what happened.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "windows/tray/child_process.h"
#include "windows/tray/supervision.h"

namespace tray {

struct SupervisedProgram {
  std::wstring label;  // how the tray names it to the user, e.g. "service"
  std::wstring path;
  unsigned short port;  // the port it listens on by default
  bool reads_settings;  // reads the options file, and stops at once when it is bad
};

class Supervisor {
 public:
  Supervisor(const std::vector<SupervisedProgram>& programs, HANDLE job);

  std::size_t size() const { return programs_.size(); }
  // The process handle of a running program, or nullptr.
  HANDLE process(std::size_t index) const;
  void start_all();
  // Program `index` has exited. True when the tray gives up on it just now.
  bool on_exit(std::size_t index);
  void tick() { supervision_.tick(); }
  void retry_now() { supervision_.retry_now(); }
  // The options file changed: each program that reads it stops and starts afresh.
  void restart_settings_readers(DWORD grace_ms);
  // Ctrl-C to every program, then a hard end for any still running after the grace.
  void stop_all(DWORD grace_ms);
  // How many times the tray has started a program, restarts included.
  unsigned starts() const { return starts_; }
  // True when every program runs and its port is taken, by it as far as the tray can tell.
  bool all_listening() const;
  // For the tooltip: "running", or what is wrong, briefly.
  std::wstring state() const;
  // True while the tray has given up on one of the programs.
  bool given_up() const { return supervision_.any_given_up(); }
  // For the notification when the tray gives up on program `index`.
  std::wstring give_up_notice(std::size_t index) const;

 private:
  struct Entry {
    std::wstring label;
    unsigned short port;
    bool reads_settings;
    std::unique_ptr<ChildProcess> child;
  };

  std::vector<Entry> programs_;
  unsigned starts_ = 0;
  Supervision supervision_;
};

}  // namespace tray
