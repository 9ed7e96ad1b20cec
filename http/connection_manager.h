// Holds every running connection, so that all of them can be stopped at once,
// knows which of them are still waiting for their request head and which
// linger after their reply, and closes those whose time is up.
#pragma once

#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <functional>
#include <list>
#include <optional>
#include <set>

#include "http/connection.h"

namespace http::server {

class connection_manager {
 public:
  connection_manager() = default;
  connection_manager(const connection_manager&) = delete;
  connection_manager& operator=(const connection_manager&) = delete;

  // Adds the connection, as waiting for its head, and starts it.
  void start(const connection_ptr& c);
  // Removes the connection (if present) and stops it.
  void stop(const connection_ptr& c);
  // Stops every connection and empties the set.
  void stop_all();

  // The connection has its head (or will never get one): it no longer waits.
  void head_complete(const connection_ptr& c);
  // Stops the connection that has waited longest for its head; false if none waits.
  bool stop_oldest_waiting();
  std::size_t size() const { return connections_.size(); }

  // The connection has sent its reply and reads what its client still sends,
  // for at most its linger timeout.
  void start_lingering(const connection_ptr& c);
  // The connection is about to wait for its client: it is closed at its deadline.
  void watch_deadline(const connection& c);

  // Called after `stop` has removed a connection.
  void on_connection_ended(std::function<void()> callback) { on_ended_ = std::move(callback); }

 private:
  using clock = std::chrono::steady_clock;

  void forget_listed(connection& c);
  void on_deadline();
  void arm_timer();

  std::set<connection_ptr> connections_;
  // Both oldest first; as every connection has the same timeouts, that is
  // also earliest deadline first.
  std::list<connection_ptr> waiting_;
  std::list<connection_ptr> lingering_;
  std::function<void()> on_ended_;
  // One timer for all deadlines, made on the first wait: a connection that is
  // served without waiting never touches it. It is left armed for a deadline
  // that has gone with its connection, which costs one early wake-up, rather
  // than re-armed for every connection.
  std::optional<boost::asio::steady_timer> timer_;
  std::optional<clock::time_point> armed_for_;
  unsigned timer_generation_ = 0;
};

}  // namespace http::server
