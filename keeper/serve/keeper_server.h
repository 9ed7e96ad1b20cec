// The keeper's HTTP server: the viewer, the history API and metrics.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "keeper/base/host_port.h"
#include "keeper/serve/server_limits.h"
#include "keeper/serve/server_state.h"

namespace keeper {

class KeeperServer {
 public:
  // Listens on every address `listen.host` names; throws when none works.
  // Before the poller starts: hears of its polls from then on.
  KeeperServer(boost::asio::io_context& io, const HostPort& listen, ServerSettings settings,
               Poller& poller, const AlertMonitor& alerts);
  // The address to show people, e.g. "http://127.0.0.1:5001/".
  std::string Url() const { return url_; }
  void Stop();

 private:
  void Accept(boost::asio::ip::tcp::acceptor& acceptor);

  boost::asio::io_context& io_;
  std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
  std::shared_ptr<ServerState> shared_;
  unsigned short port_ = 0;
  std::string url_;
};

}  // namespace keeper
