// One client connection of the keeper's HTTP server.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <memory>

#include "keeper/serve/server_state.h"

namespace keeper {

// Serves requests on `socket` until the client leaves or idles.
void StartSession(boost::asio::ip::tcp::socket socket, std::shared_ptr<ServerState> shared);

}  // namespace keeper
