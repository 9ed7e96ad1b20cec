/*
 * Turns SIGINT or SIGTERM into a call of on_stop on the io_context's thread. The wait is never
 * armed again, so on_stop runs at most once. Stopped has nothing to wake here.
 */
#include <boost/asio/signal_set.hpp>
#include <csignal>

#include "keeper/stop_requests.h"

namespace keeper {

struct StopRequests::Watch {
  explicit Watch(boost::asio::io_context& io) : signals(io, SIGINT, SIGTERM) {}
  boost::asio::signal_set signals;
};

StopRequests::StopRequests(boost::asio::io_context& io, std::function<void()> on_stop)
    : watch_(std::make_unique<Watch>(io)) {
  watch_->signals.async_wait([on_stop = std::move(on_stop)](boost::system::error_code error, int) {
    // A wait ended by cancelling or destroying the signal_set carries an error and must not stop
    // the keeper.
    if (!error) on_stop();
  });
}

StopRequests::~StopRequests() = default;

void StopRequests::Stopped() {}

}  // namespace keeper
