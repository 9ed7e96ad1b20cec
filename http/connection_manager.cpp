/*
 * Keeps every running connection in a set for stop_all, and those that wait in one of two
 * oldest-first lists, waiting for a head or lingering. Each connection's listed_, list_entry_ and
 * deadline_ fields are written here and say where its list entry is. forget_listed erases that
 * entry before any move or stop, so a stored iterator is never used after its entry is gone. One
 * shared timer serves all deadlines: watch_deadline arms it, and on_deadline stops every due
 * connection and re-arms it for the next deadline.
 */
#include "http/connection_manager.h"

#include <boost/asio/error.hpp>

namespace http::server {

void connection_manager::start(const connection_ptr& c) {
  connections_.insert(c);
  c->deadline_ = clock::now() + c->limits_.head_timeout;
  c->list_entry_ = waiting_.insert(waiting_.end(), c);
  c->listed_ = connection::listed::waiting;
  c->start();
}

void connection_manager::stop(const connection_ptr& c) {
  // Guards on_ended_: stopping a connection that is already out of the set, such as a second stop,
  // does not call the callback again.
  const bool removed = connections_.erase(c) > 0;
  forget_listed(*c);
  c->stop();
  if (removed && on_ended_) on_ended_();
}

void connection_manager::stop_all() {
  for (const connection_ptr& c : connections_) {
    // Both lists are cleared whole below, so only the flag is reset here, not each entry erased.
    c->listed_ = connection::listed::none;
    c->stop();
  }
  connections_.clear();
  waiting_.clear();
  lingering_.clear();
  if (timer_) timer_->cancel();
  armed_for_.reset();
}

void connection_manager::head_complete(const connection_ptr& c) {
  forget_listed(*c);
}

bool connection_manager::stop_oldest_waiting() {
  if (waiting_.empty()) return false;
  const connection_ptr oldest = waiting_.front();
  stop(oldest);
  return true;
}

void connection_manager::start_lingering(const connection_ptr& c) {
  forget_listed(*c);
  c->deadline_ = clock::now() + c->limits_.linger_timeout;
  c->list_entry_ = lingering_.insert(lingering_.end(), c);
  c->listed_ = connection::listed::lingering;
}

void connection_manager::watch_deadline(const connection& c) {
  if (c.listed_ == connection::listed::none) return;
  if (!timer_) timer_.emplace(c.event_loop_);
  if (armed_for_ && *armed_for_ <= c.deadline_) return;  // the timer comes by earlier
  armed_for_ = c.deadline_;
  timer_->expires_at(c.deadline_);
  timer_->async_wait(
      [this, generation = ++timer_generation_](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted || generation != timer_generation_)
          return;
        on_deadline();
      });
}

void connection_manager::on_deadline() {
  armed_for_.reset();
  const clock::time_point now = clock::now();
  for (std::list<connection_ptr>* list : {&waiting_, &lingering_}) {
    // stop() erases the front through forget_listed, so the loop moves on; as the lists are in
    // deadline order, it halts at the first connection not yet due.
    while (!list->empty() && list->front()->deadline_ <= now) {
      const connection_ptr due = list->front();
      stop(due);
    }
  }
  arm_timer();
}

// For the earliest deadline still to come, if any.
void connection_manager::arm_timer() {
  const connection* next = nullptr;
  for (const std::list<connection_ptr>* list : {&waiting_, &lingering_}) {
    if (!list->empty() && (!next || list->front()->deadline_ < next->deadline_)) {
      next = list->front().get();
    }
  }
  if (next) watch_deadline(*next);
}

void connection_manager::forget_listed(connection& c) {
  switch (c.listed_) {
    case connection::listed::waiting:
      waiting_.erase(c.list_entry_);
      break;
    case connection::listed::lingering:
      lingering_.erase(c.list_entry_);
      break;
    case connection::listed::none:
      break;
  }
  c.listed_ = connection::listed::none;
}

}  // namespace http::server
