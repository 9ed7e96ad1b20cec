// One HTTP exchange on one accepted socket: read the head, reply once, close,
// lingering first when the client may still be sending.
#pragma once

#include <array>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <list>
#include <memory>

#include "http/accept.h"
#include "http/reply.h"
#include "http/request.h"
#include "http/request_parser.h"
#include "http/server_options.h"

namespace http::server {

class connection_manager;
class request_handler;

class connection : public std::enable_shared_from_this<connection> {
 public:
  static constexpr std::size_t read_buffer_size = 8192;

  connection(boost::asio::io_context& event_loop, connection_manager& manager,
             request_handler& handler, const connection_limits& limits);
  connection(const connection&) = delete;
  connection& operator=(const connection&) = delete;

  connection_socket& socket() { return socket_; }

  // Starts reading the head. Called once, by the manager.
  void start();
  // Closes the socket at once; completions still pending or queued only
  // release their reference. Throws socket_step_error on a failed close.
  void stop();

 private:
  friend class connection_manager;
  enum class listed { none, waiting, lingering };

  void read_head();
  void on_read(const boost::system::error_code& error, std::size_t bytes);
  void send_reply();
  void on_write(const boost::system::error_code& error);
  void on_reply_sent();
  void linger();
  void discard();
  void wait_readable(void (connection::*next)());

  boost::asio::io_context& event_loop_;
  connection_socket socket_;
  connection_manager& manager_;
  request_handler& handler_;
  const connection_limits limits_;
  std::array<char, read_buffer_size> read_buffer_;
  request request_;
  request_parser parser_;
  reply reply_;
  std::string reply_head_;  // the reply's head, kept while it is written
  std::size_t head_bytes_ = 0;
  // The last read emptied the socket, so a read right now would find nothing.
  bool drained_ = false;
  // The client sent its head alone and said that nothing follows it: once the
  // reply is out, the socket is closed without lingering.
  bool client_done_ = false;
  // Kept by the manager: the list this connection is in (waiting for its head,
  // or lingering), its place there, and when its time there is up.
  listed listed_ = listed::none;
  std::list<std::shared_ptr<connection>>::iterator list_entry_;
  std::chrono::steady_clock::time_point deadline_;
  // Set by stop(). Asio may have queued a successful completion before the
  // stop; it must not act on it (a queued read would still serve, even an erase).
  bool stopped_ = false;
};

using connection_ptr = std::shared_ptr<connection>;

}  // namespace http::server
