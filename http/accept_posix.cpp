// On POSIX the connection is taken with accept4, which makes it non-blocking
// and close-on-exec in the same call, and handed to Asio as such. Asio's own
// accept would leave it blocking (an ioctl before the first read) and would
// take it for a descriptor that may be shared (an epoll_ctl before the close).
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/detail/socket_ops.hpp>
#include <boost/version.hpp>
#include <cerrno>

#include "http/accept.h"

namespace http::server {
namespace {

using boost::asio::ip::tcp;

// The connection went away between the wake-up and the accept: wait for the next.
bool is_nothing_to_accept(int error) {
  return error == EAGAIN || error == EWOULDBLOCK || error == ECONNABORTED || error == EPROTO ||
         error == EINTR;
}

}  // namespace

void connection_socket::adopt(const protocol_type& protocol, native_handle_type fd,
                              boost::system::error_code& error) {
  assign(protocol, fd, error);  // the one registration with the reactor
  if (error) return;
    // Asio has no public way to say that a descriptor is non-blocking already,
    // or that nobody else holds it (accept4 just made it; close-on-exec keeps it
    // from children), so its state is set as its own accept would leave it,
    // non-blocking.
#if BOOST_VERSION / 100 == 1074
  namespace ops = boost::asio::detail::socket_ops;
  auto& state = impl_.get_implementation().state_;
  state &= ~ops::possible_dup;
  state |= ops::user_set_non_blocking | ops::internal_non_blocking;
#else
  // Another Asio may keep its state otherwise: say it the public way, at the
  // cost of one ioctl, until this file is checked against that version.
  non_blocking(true, error);
#endif
}

void async_accept_connection(tcp::acceptor& acceptor, const tcp& protocol,
                             connection_socket& socket, accept_handler done) {
  // The wait makes the listener non-blocking, so an accept4 that finds nothing returns.
  acceptor.async_wait(
      tcp::acceptor::wait_read, [&acceptor, protocol, &socket, done = std::move(done)](
                                    const boost::system::error_code& error) mutable {
        if (error) {
          done(error);
          return;
        }
        const int fd =
            ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
          const int code = errno;
          if (is_nothing_to_accept(code)) {
            async_accept_connection(acceptor, protocol, socket, std::move(done));
          } else {
            done(boost::system::error_code(code, boost::system::system_category()));
          }
          return;
        }
        boost::system::error_code adopted;
        socket.adopt(protocol, fd, adopted);
        if (adopted) ::close(fd);
        done(adopted);
      });
}

}  // namespace http::server
