// POSIX: SO_REUSEADDR only skips TIME_WAIT; a second listener still fails to bind.
#include "keeper/serve/listen_socket_options.h"

namespace keeper {

void SetListenSocketOptions(boost::asio::ip::tcp::acceptor& acceptor,
                            boost::system::error_code& error) {
  acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), error);
}

}  // namespace keeper
