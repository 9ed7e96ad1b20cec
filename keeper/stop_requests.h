// The ways the user or the system asks the keeper to stop: SIGINT and SIGTERM
// on POSIX; Ctrl-C, Ctrl-Break, closing the console, logoff and shutdown on Windows.
#pragma once

#include <boost/asio/io_context.hpp>
#include <functional>
#include <memory>

namespace keeper {

class StopRequests {
 public:
  // on_stop runs on the io_context's thread, once.
  StopRequests(boost::asio::io_context& io, std::function<void()> on_stop);
  StopRequests(const StopRequests&) = delete;
  StopRequests& operator=(const StopRequests&) = delete;
  ~StopRequests();

  // Says the keeper has finished stopping (the store is closed). On Windows a
  // console that closes, a logoff or a shutdown ends the process as soon as
  // its handler returns, so the handler waits for this.
  void Stopped();

  // The platform's way of watching; its handler may live outside the class.
  struct Watch;

 private:
  std::unique_ptr<Watch> watch_;
};

}  // namespace keeper
