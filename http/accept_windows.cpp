// On Windows the connection is taken with Asio's own accept (AcceptEx), then
// made non-blocking.
#include "http/accept.h"

namespace http::server {

using boost::asio::ip::tcp;

void async_accept_connection(tcp::acceptor& acceptor, const tcp& /*protocol*/,
                             connection_socket& socket, accept_handler done) {
  acceptor.async_accept(socket, [&socket, done = std::move(done)](boost::system::error_code error) {
    if (!error) socket.non_blocking(true, error);
    done(error);
  });
}

}  // namespace http::server
