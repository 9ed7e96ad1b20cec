// Socket options of the keeper's listening sockets that differ between platforms.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>

namespace keeper {

// Set on an opened acceptor before bind: a restart may bind at once, and no
// other process may bind the keeper's port beside it.
void SetListenSocketOptions(boost::asio::ip::tcp::acceptor& acceptor,
                            boost::system::error_code& error);

}  // namespace keeper
