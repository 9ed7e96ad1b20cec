/*
 * Runs the question loop on a worker thread. Each round may poll, then fetches, stores the answer
 * in newest_ under the mutex and calls arrived_ outside it. It then sleeps until every_ passes or
 * until PollNow or Stop wakes it.
 */
#include "windows/tray/status_watch.h"

#include <utility>

namespace tray {

StatusWatch::StatusWatch(Fetch fetch, Poll poll, Arrived arrived, std::chrono::milliseconds every)
    : fetch_(std::move(fetch)),
      poll_(std::move(poll)),
      arrived_(std::move(arrived)),
      every_(every),
      thread_([this] { Run(); }) {}

StatusWatch::~StatusWatch() {
  Stop();
}

std::optional<StatusAnswer> StatusWatch::Take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Leaves newest_ empty, so that the same answer is never taken twice.
  return std::exchange(newest_, std::nullopt);
}

void StatusWatch::PollNow() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    poll_wanted_ = true;
  }
  woken_.notify_all();
}

void StatusWatch::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  woken_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void StatusWatch::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopping_) {
    // Clears the request before polling, so that a PollNow made during this round brings another
    // round.
    const bool polling = std::exchange(poll_wanted_, false);
    // Poll and fetch run unlocked, so Take, PollNow and Stop never wait on a slow keeper.
    lock.unlock();
    if (polling) poll_();
    StatusAnswer answer{fetch_()};
    lock.lock();
    // An answer that arrives after Stop is dropped, and arrived_ is not called.
    if (stopping_) return;
    newest_ = std::move(answer);
    lock.unlock();
    arrived_();
    lock.lock();
    woken_.wait_for(lock, every_, [this] { return stopping_ || poll_wanted_; });
  }
}

}  // namespace tray
