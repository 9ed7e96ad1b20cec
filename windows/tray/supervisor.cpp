#include "windows/tray/supervisor.h"

#include <algorithm>

namespace tray {
namespace {

// A program that ran this long before exiting counts as having worked.
constexpr ULONGLONG kStableRunMs = 60'000;
// Back-off doubles from the first delay up to the cap.
constexpr DWORD kFirstRetryMs = 1'000;
constexpr DWORD kMaxRetryMs = 30'000;
// This many exits in a row, each soon after its start, and the tray stops retrying.
constexpr int kMaxQuickFailures = 5;

}  // namespace

Supervisor::Supervisor(const std::vector<SupervisedProgram>& programs, HANDLE job) {
  for (const SupervisedProgram& program : programs) {
    Entry entry;
    entry.label = program.label;
    entry.child = std::make_unique<ChildProcess>(program.path, job);
    programs_.push_back(std::move(entry));
  }
}

HANDLE Supervisor::process(std::size_t index) const {
  const Entry& entry = programs_[index];
  return entry.child->running() ? entry.child->process() : nullptr;
}

RestartPlan Supervisor::restart(std::size_t index) {
  Entry& entry = programs_[index];
  entry.waiting = false;
  entry.gave_up = false;
  entry.started_at = GetTickCount64();
  if (entry.child->start()) return {};
  return plan_after_failure(entry);
}

RestartPlan Supervisor::on_exit(std::size_t index) {
  Entry& entry = programs_[index];
  entry.child->collect();
  if (GetTickCount64() - entry.started_at >= kStableRunMs) entry.quick_failures = 0;
  return plan_after_failure(entry);
}

RestartPlan Supervisor::plan_after_failure(Entry& entry) {
  ++entry.quick_failures;
  if (entry.quick_failures >= kMaxQuickFailures) {
    entry.gave_up = true;
    return {true, 0};
  }
  entry.waiting = true;
  DWORD delay = kFirstRetryMs;
  for (int i = 1; i < entry.quick_failures && delay < kMaxRetryMs; ++i) delay *= 2;
  return {false, std::min(delay, kMaxRetryMs)};
}

void Supervisor::stop_all(DWORD grace_ms) {
  for (Entry& entry : programs_) entry.child->request_stop();
  ULONGLONG deadline = GetTickCount64() + grace_ms;
  for (Entry& entry : programs_) entry.child->finish_stop(deadline);
}

std::wstring Supervisor::stop_reason(std::size_t index) const {
  const Entry& entry = programs_[index];
  std::wstring line = entry.child->last_line();
  return entry.label + L" stopped" + (line.empty() ? L"" : L": " + line);
}

bool Supervisor::given_up() const {
  return std::any_of(programs_.begin(), programs_.end(),
                     [](const Entry& entry) { return entry.gave_up; });
}

std::wstring Supervisor::state() const {
  for (std::size_t i = 0; i < programs_.size(); ++i)
    if (programs_[i].gave_up) return stop_reason(i);
  for (const Entry& entry : programs_)
    if (entry.waiting) return L"restarting " + entry.label;
  return L"running";
}

}  // namespace tray
