/*
 * Binds Supervision's rules to real processes. The starter lambda launches ChildProcess objects
 * and counts the starts, and the port check probes the loopback addresses. on_exit sorts each exit
 * into a Failure before handing it on. Exits are reported by the caller; this class never waits on
 * processes itself. state and give_up_notice turn the first given-up program's failure into words.
 */
#include "windows/tray/supervisor.h"

#include "windows/tray/port_probe.h"

namespace tray {
namespace {

// The keeper's exit code for bad options; the tray gives it none, so they are the file's.
constexpr DWORD kBadOptionsExitCode = 2;

}  // namespace

// The lambdas read programs_ only when Supervision calls them later. By then the constructor body
// has filled it, because Supervision's constructor calls neither lambda.
Supervisor::Supervisor(const std::vector<SupervisedProgram>& programs, HANDLE job)
    : supervision_(
          programs.size(), [] { return GetTickCount64(); },
          [this](std::size_t index) {
            // Only starts that succeed are counted, and poll_after_starts compares against this
            // count.
            const bool started = programs_[index].child->start();
            if (started) ++starts_;
            return started;
          },
          [this](std::size_t index) { return PortIsFree(programs_[index].port); }) {
  // Entries are pushed in input order, so an index names the same program here and in Supervision.
  for (const SupervisedProgram& program : programs)
    programs_.push_back({program.label, program.port, program.reads_settings,
                         std::make_unique<ChildProcess>(program.path, job)});
}

HANDLE Supervisor::process(std::size_t index) const {
  const Entry& entry = programs_[index];
  // A program that is not running yields nullptr, which keeps it out of the tray's wait list.
  return entry.child->running() ? entry.child->process() : nullptr;
}

bool Supervisor::all_listening() const {
  for (const Entry& entry : programs_)
    if (!entry.child->running() || PortIsFree(entry.port)) return false;
  return true;
}

void Supervisor::start_all() {
  supervision_.start_all();
}

bool Supervisor::on_exit(std::size_t index) {
  Entry& entry = programs_[index];
  entry.child->collect();
  // Its own listener is gone with it: one that remains is another program's.
  Failure failure = Failure::kExited;
  // The port check comes first, so a taken port wins over exit code 2. A keeper that exits with 2
  // while another program holds its port is kPortTaken and is retried, not left waiting for the
  // file to change.
  if (!PortIsFree(entry.port))
    failure = Failure::kPortTaken;
  else if (entry.reads_settings && entry.child->exit_code() == kBadOptionsExitCode)
    failure = Failure::kBadSettings;
  return supervision_.on_exit(index, failure);
}

void Supervisor::stop_all(DWORD grace_ms) {
  // Every program is asked to stop before any is waited on, and all of them share one deadline
  // instead of each getting the full grace.
  for (Entry& entry : programs_) entry.child->request_stop();
  ULONGLONG deadline = GetTickCount64() + grace_ms;
  for (Entry& entry : programs_) entry.child->finish_stop(deadline);
}

// Unlike stop_all, this stops and restarts each reader before asking the next one. All of them
// share one deadline, so later readers get only the grace that is left.
void Supervisor::restart_settings_readers(DWORD grace_ms) {
  const ULONGLONG deadline = GetTickCount64() + grace_ms;
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    if (!programs_[i].reads_settings) continue;
    programs_[i].child->request_stop();
    programs_[i].child->finish_stop(deadline);
    // restart clears the program's record, so a give-up on bad settings ends here.
    supervision_.restart(i);
  }
}

std::wstring Supervisor::give_up_notice(std::size_t index) const {
  const Entry& entry = programs_[index];
  if (supervision_.last_failure(index) == Failure::kBadSettings)
    return entry.child->last_line() +
           L"\nFix it with Settings… in the icon's menu: dosebridge starts the " + entry.label +
           L" again once the file is saved.";
  if (supervision_.last_failure(index) == Failure::kPortTaken)
    return L"Port " + std::to_wstring(entry.port) +
           L" is used by another program, so the dosebridge " + entry.label +
           L" cannot start. Close that program; dosebridge will try again by itself.";
  // An empty last line drops the colon, giving "The dosebridge service stopped. dosebridge will
  // try again by itself."
  const std::wstring line = entry.child->last_line();
  return L"The dosebridge " + entry.label + L" stopped" + (line.empty() ? L"" : L": " + line) +
         L". dosebridge will try again by itself.";
}

std::wstring Supervisor::state() const {
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    // Only the first given-up program, by index, is described. A waiting program is reported only
    // when none has been given up.
    if (!supervision_.given_up(i)) continue;
    const Entry& entry = programs_[i];
    if (supervision_.last_failure(i) == Failure::kPortTaken)
      return L"port " + std::to_wstring(entry.port) + L" is used by another program; the " +
             entry.label + L" starts once it is free";
    const std::wstring line = entry.child->last_line();
    // The keeper's line names the file and the line at fault: it says all.
    if (supervision_.last_failure(i) == Failure::kBadSettings) return entry.label + L": " + line;
    return L"the " + entry.label + L" stopped" + (line.empty() ? L"" : L": " + line);
  }
  for (std::size_t i = 0; i < programs_.size(); ++i)
    if (supervision_.state(i) == ProgramState::kWaiting)
      return L"restarting the " + programs_[i].label;
  // show_state and current_icon compare against this exact word, so changing it changes both the
  // tooltip and the icon.
  return L"running";
}

}  // namespace tray
