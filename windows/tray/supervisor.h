// Keeps the tray's programs running: restarts one that exits on its own after
// a back-off, and gives up on one that keeps failing right after its start.
#pragma once

#include <windows.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "windows/tray/child_process.h"

namespace tray {

struct SupervisedProgram {
  std::wstring label;  // how the tray names it to the user, e.g. "the service"
  std::wstring path;
};

// What to do about a program that has just exited or failed to start.
struct RestartPlan {
  bool give_up = false;
  DWORD delay_ms = 0;
};

class Supervisor {
 public:
  Supervisor(const std::vector<SupervisedProgram>& programs, HANDLE job);

  std::size_t size() const { return programs_.size(); }
  // The process handle of a running program, or nullptr.
  HANDLE process(std::size_t index) const;
  RestartPlan on_exit(std::size_t index);
  // Starts (or starts again) one program.
  RestartPlan restart(std::size_t index);
  // Ctrl-C to every program, then a hard end for any still running after the grace.
  void stop_all(DWORD grace_ms);
  // For the tooltip and notifications: "running", or why a program stopped.
  std::wstring state() const;
  // True once the tray has stopped retrying one of the programs.
  bool given_up() const;
  std::wstring stop_reason(std::size_t index) const;

 private:
  struct Entry {
    std::wstring label;
    std::unique_ptr<ChildProcess> child;
    int quick_failures = 0;
    ULONGLONG started_at = 0;
    bool gave_up = false;
    bool waiting = false;
  };
  RestartPlan plan_after_failure(Entry& entry);

  std::vector<Entry> programs_;
};

}  // namespace tray
