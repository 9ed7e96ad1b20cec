// Windows: a console control handler. It runs on a thread of its own, so it
// hands the stop to the io_context; for the events that end the process when
// it returns, it waits until the keeper has stopped.
#include <windows.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <mutex>
#include <shared_mutex>

#include "keeper/stop_requests.h"

namespace keeper {
namespace {

// Windows ends a process this long after a console close at the latest.
constexpr DWORD kEndingEventWaitMs = 5'000;

}  // namespace

struct StopRequests::Watch {
  boost::asio::io_context& io;
  std::function<void()> on_stop;
  HANDLE stopped = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> asked{false};
  ~Watch() { CloseHandle(stopped); }
};

namespace {

// The handler holds the guard shared for as long as it uses the Watch, so
// ~StopRequests, which takes it whole to clear the pointer, never frees a
// Watch in use.
std::shared_mutex watch_guard;
StopRequests::Watch* active_watch = nullptr;

}  // namespace

// The handler reaches the Watch through the file's pointer: the API passes no context.
static BOOL WINAPI OnConsoleEvent(DWORD event) {
  std::shared_lock<std::shared_mutex> lock(watch_guard);
  StopRequests::Watch* watch = active_watch;
  if (!watch) return FALSE;
  if (!watch->asked.exchange(true)) boost::asio::post(watch->io, watch->on_stop);
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
    WaitForSingleObject(watch->stopped, kEndingEventWaitMs);
  return TRUE;
}

StopRequests::StopRequests(boost::asio::io_context& io, std::function<void()> on_stop)
    : watch_(new Watch{io, std::move(on_stop)}) {
  {
    std::lock_guard<std::shared_mutex> lock(watch_guard);
    active_watch = watch_.get();
  }
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopRequests::~StopRequests() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  // A handler waiting for the stop wakes first, so that it lets go of the guard.
  Stopped();
  std::lock_guard<std::shared_mutex> lock(watch_guard);
  active_watch = nullptr;
}

void StopRequests::Stopped() {
  SetEvent(watch_->stopped);
}

}  // namespace keeper
