#include "http/connection.h"

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <vector>

#include "http/client_intent.h"
#include "http/connection_manager.h"
#include "http/request_handler.h"
#include "http/socket_step_error.h"

namespace http::server {
namespace {

// The part of `buffers` after its first `sent` bytes.
template <typename Buffers>
std::vector<boost::asio::const_buffer> unsent_part(const Buffers& buffers, std::size_t sent) {
  std::vector<boost::asio::const_buffer> rest(buffers.begin(), buffers.end());
  auto first = rest.begin();
  for (; first != rest.end() && sent >= first->size(); ++first) sent -= first->size();
  if (first != rest.end()) *first += sent;
  rest.erase(rest.begin(), first);
  return rest;
}

}  // namespace

connection::connection(boost::asio::io_context& event_loop, connection_manager& manager,
                       request_handler& handler, const connection_limits& limits)
    : event_loop_(event_loop),
      socket_(event_loop),
      manager_(manager),
      handler_(handler),
      limits_(limits) {}

// The head has usually arrived with the connection, so on the event loop's
// thread it is read, and served, before the reactor is asked to wait for it.
// From any other thread the read completes on the event loop.
void connection::start() {
  if (event_loop_.get_executor().running_in_this_thread()) {
    read_head();
    return;
  }
  socket_.async_read_some(
      boost::asio::buffer(read_buffer_),
      [self = shared_from_this()](const boost::system::error_code& error, std::size_t bytes) {
        if (!self->stopped_) self->on_read(error, bytes);
      });
}

void connection::stop() {
  stopped_ = true;
  boost::system::error_code error;
  socket_.close(error);
  throw_on_step_error(error, "close");
}

void connection::read_head() {
  boost::system::error_code error;
  const std::size_t bytes = socket_.read_some(boost::asio::buffer(read_buffer_), error);
  if (error == boost::asio::error::would_block) {
    wait_readable(&connection::read_head);
    return;
  }
  on_read(error, bytes);
}

void connection::on_read(const boost::system::error_code& error, std::size_t bytes) {
  if (error) {
    manager_.stop(shared_from_this());
    return;
  }
  drained_ = bytes < read_buffer_.size();
  // The parser never sees more than the head limit. Bytes after the head (a
  // body, a second request) are dropped: one request per connection.
  const std::size_t fed = std::min(bytes, limits_.max_head_size - head_bytes_);
  const char* begin = read_buffer_.data();
  const auto [result, stop] = parser_.parse(request_, begin, begin + fed);
  head_bytes_ += static_cast<std::size_t>(stop - begin);
  if (result) {
    client_done_ = drained_ && stop == begin + bytes && client_sends_nothing_more(request_);
    manager_.head_complete(shared_from_this());
    handler_.serve_request(request_, reply_);
    send_reply();
  } else if (!result || fed < bytes) {
    manager_.head_complete(shared_from_this());
    reply_ = bad_request_reply();
    send_reply();
  } else if (drained_) {
    wait_readable(&connection::read_head);
  } else {
    read_head();
  }
}

// What the socket takes at once goes out now; the rest, if any, as the client reads.
void connection::send_reply() {
  reply_head_ = reply_.head();
  const auto buffers = reply_.output_buffers(reply_head_);
  boost::system::error_code error;
  const std::size_t sent = socket_.write_some(buffers, error);
  if (error && error != boost::asio::error::would_block) {
    manager_.stop(shared_from_this());
    return;
  }
  if (sent == boost::asio::buffer_size(buffers)) {
    on_reply_sent();
    return;
  }
  boost::asio::async_write(socket_, unsent_part(buffers, sent),
                           [self = shared_from_this()](const boost::system::error_code& error,
                                                       std::size_t) { self->on_write(error); });
}

void connection::on_write(const boost::system::error_code& error) {
  if (stopped_) return;
  if (error) {
    manager_.stop(shared_from_this());
    return;
  }
  on_reply_sent();
}

// A client that has said it sends nothing more, and has sent nothing more,
// leaves nothing unread: the close ends the stream right behind the reply.
void connection::on_reply_sent() {
  if (client_done_) {
    manager_.stop(shared_from_this());
    return;
  }
  reply_ = reply{};  // sent; lingering needs none of it
  reply_head_ = std::string();
  linger();
}

// Closing a socket that still holds unread bytes sends a reset, and a reset
// makes the client drop whatever of the reply it has not read yet. So the
// sending side is shut down (the client reads end of stream right behind the
// reply) and what the client still sends is read and dropped until its end of
// stream, or until the linger timeout.
void connection::linger() {
  boost::system::error_code ignored;
  socket_.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  manager_.start_lingering(shared_from_this());
  if (drained_) {
    wait_readable(&connection::discard);
  } else {
    discard();
  }
}

void connection::discard() {
  boost::system::error_code error;
  socket_.read_some(boost::asio::buffer(read_buffer_), error);
  if (error && error != boost::asio::error::would_block) {  // end of stream, or a reset
    manager_.stop(shared_from_this());
    return;
  }
  // Also after a full buffer: the wait comes back at once, after other connections' turns.
  wait_readable(&connection::discard);
}

void connection::wait_readable(void (connection::*next)()) {
  manager_.watch_deadline(*this);
  socket_.async_wait(boost::asio::ip::tcp::socket::wait_read,
                     [self = shared_from_this(), next](const boost::system::error_code& error) {
                       if (self->stopped_) return;
                       if (error) {
                         self->manager_.stop(self);
                         return;
                       }
                       ((*self).*next)();
                     });
}

}  // namespace http::server
