// When the tray starts, restarts and gives up on its programs: plain C++ with
// an injected clock, starter and port check, so that its rules are tested on
// any platform. It backs off after each quick failure and gives up after a few
// in a row, or at once when another program holds a program's port. Given up,
// it keeps trying quietly once a minute, and at once when asked or when the
// port becomes free. A program that stops on a bad options file waits for the
// file to change instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tray {

using Millis = std::uint64_t;

enum class ProgramState {
  kRunning,  // started and not exited
  kWaiting,  // exited: starts again after a back-off
  kGivenUp,  // kept failing: tried again quietly
  kOnTrial,  // running again after a quiet try, not yet long enough to count as recovered
};

enum class Failure {
  kExited,       // exited, or could not be started
  kPortTaken,    // exited while another program holds its port
  kBadSettings,  // stopped at once on its options file: trying again cannot help
};

class Supervision {
 public:
  using Clock = std::function<Millis()>;
  // Starts program `index`; false when it could not be started.
  using Starter = std::function<bool(std::size_t index)>;
  // Whether program `index`'s port is free now (always true for one without a port).
  using PortFree = std::function<bool(std::size_t index)>;

  Supervision(std::size_t programs, Clock clock, Starter starter, PortFree port_free);

  void start_all();
  // Program `index` has exited. True when the tray gives up on it just now
  // (not when a quiet try fails again), so that the user is told once.
  bool on_exit(std::size_t index, Failure failure);
  // Starts each program whose back-off or quiet wait is over, or whose port
  // has become free, and counts a program on trial as recovered once it has
  // run long enough. Called about once a second.
  void tick();
  // The user asked for it: every program that does not run starts now.
  void retry_now();
  // Program `index`, already stopped, starts afresh: its options file changed.
  void restart(std::size_t index);

  std::size_t size() const { return programs_.size(); }
  ProgramState state(std::size_t index) const { return programs_[index].state; }
  Failure last_failure(std::size_t index) const { return programs_[index].failure; }
  // Given up or on trial: what the icon shows in grey.
  bool given_up(std::size_t index) const;
  bool any_given_up() const;

 private:
  struct Program {
    ProgramState state = ProgramState::kWaiting;
    Failure failure = Failure::kExited;
    int quick_failures = 0;
    Millis started_at = 0;
    Millis due = 0;  // when a waiting or given-up program starts again
  };
  // Starts one program; a start that fails counts as an exit.
  void start(std::size_t index);

  Clock clock_;
  Starter starter_;
  PortFree port_free_;
  std::vector<Program> programs_;
};

// An options file's last-write time; nothing while the file is missing.
using Stamp = std::optional<std::uint64_t>;

// Tells, when asked about once a second, whether a file was written, made or
// removed since it was last asked.
class StampWatch {
 public:
  explicit StampWatch(Stamp first) : seen_(first) {}
  bool changed(Stamp now);

 private:
  Stamp seen_;
};

}  // namespace tray
