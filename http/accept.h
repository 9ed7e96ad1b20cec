// How the server takes a connection: accepted so that its socket is
// non-blocking, with its reads and writes tried at once and waited for only
// when they would block.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <functional>

namespace http::server {

// The socket of one connection.
class connection_socket : public boost::asio::ip::tcp::socket {
 public:
  using boost::asio::ip::tcp::socket::basic_stream_socket;

  // Takes over `fd`, which accept4 has made non-blocking and close-on-exec.
  // POSIX only.
  void adopt(const protocol_type& protocol, native_handle_type fd,
             boost::system::error_code& error);
};

using accept_handler = std::function<void(const boost::system::error_code&)>;

// Waits for the next connection on `acceptor` (listening with `protocol`) and
// accepts it into `socket`, non-blocking; then calls `done` on the event loop.
// A connection that goes away before it is taken is not reported.
void async_accept_connection(boost::asio::ip::tcp::acceptor& acceptor,
                             const boost::asio::ip::tcp& protocol, connection_socket& socket,
                             accept_handler done);

}  // namespace http::server
