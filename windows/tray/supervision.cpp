#include "windows/tray/supervision.h"

#include <algorithm>
#include <utility>

namespace tray {
namespace {

// A program that ran this long before exiting counts as having worked: its
// quick failures start again from none.
constexpr Millis kStableRunMs = 60'000;
// Back-off doubles from the first delay up to the cap.
constexpr Millis kFirstRetryMs = 1'000;
constexpr Millis kMaxRetryMs = 30'000;
// This many exits in a row, each soon after its start, and the tray gives up.
constexpr int kMaxQuickFailures = 5;
// Given up, the tray tries again this often, without telling the user.
constexpr Millis kQuietRetryMs = 60'000;
// A program started by a quiet try that runs this long has recovered (a port
// that is taken makes a program exit well within it).
constexpr Millis kTrialMs = 3'000;

}  // namespace

Supervision::Supervision(std::size_t programs, Clock clock, Starter starter, PortFree port_free)
    : clock_(std::move(clock)),
      starter_(std::move(starter)),
      port_free_(std::move(port_free)),
      programs_(programs) {}

void Supervision::start_all() {
  for (std::size_t i = 0; i < programs_.size(); ++i) start(i);
}

void Supervision::start(std::size_t index) {
  Program& program = programs_[index];
  const bool quiet_try = program.state == ProgramState::kGivenUp;
  program.started_at = clock_();
  if (starter_(index)) {
    program.state = quiet_try ? ProgramState::kOnTrial : ProgramState::kRunning;
    return;
  }
  if (quiet_try) program.state = ProgramState::kOnTrial;  // its failure is a quiet one too
  on_exit(index, Failure::kExited);
}

bool Supervision::on_exit(std::size_t index, Failure failure) {
  Program& program = programs_[index];
  const Millis now = clock_();
  const bool was_given_up =
      program.state == ProgramState::kOnTrial || program.state == ProgramState::kGivenUp;
  if (now - program.started_at >= kStableRunMs) program.quick_failures = 0;
  ++program.quick_failures;
  program.failure = failure;
  if (failure == Failure::kBadSettings) {  // until the file changes
    program.state = ProgramState::kGivenUp;
    return !was_given_up;
  }
  if (was_given_up || failure == Failure::kPortTaken ||
      program.quick_failures >= kMaxQuickFailures) {
    program.state = ProgramState::kGivenUp;
    program.due = now + kQuietRetryMs;
    return !was_given_up;
  }
  Millis delay = kFirstRetryMs;
  for (int i = 1; i < program.quick_failures && delay < kMaxRetryMs; ++i) delay *= 2;
  program.state = ProgramState::kWaiting;
  program.due = now + std::min(delay, kMaxRetryMs);
  return false;
}

void Supervision::tick() {
  const Millis now = clock_();
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    Program& program = programs_[i];
    switch (program.state) {
      case ProgramState::kRunning:
        break;
      case ProgramState::kOnTrial:
        if (now - program.started_at >= kTrialMs) program.state = ProgramState::kRunning;
        break;
      case ProgramState::kWaiting:
        if (now >= program.due) start(i);
        break;
      case ProgramState::kGivenUp:
        if (program.failure == Failure::kBadSettings) break;
        if (now >= program.due || (program.failure == Failure::kPortTaken && port_free_(i)))
          start(i);
        break;
    }
  }
}

void Supervision::retry_now() {
  for (std::size_t i = 0; i < programs_.size(); ++i) {
    const ProgramState state = programs_[i].state;
    if (state == ProgramState::kWaiting || state == ProgramState::kGivenUp) start(i);
  }
}

void Supervision::restart(std::size_t index) {
  programs_[index] = Program{};
  start(index);
}

bool Supervision::given_up(std::size_t index) const {
  const ProgramState state = programs_[index].state;
  return state == ProgramState::kGivenUp || state == ProgramState::kOnTrial;
}

bool Supervision::any_given_up() const {
  for (std::size_t i = 0; i < programs_.size(); ++i)
    if (given_up(i)) return true;
  return false;
}

bool StampWatch::changed(Stamp now) {
  if (now == seen_) return false;
  seen_ = now;
  return true;
}

}  // namespace tray
