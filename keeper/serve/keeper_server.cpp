#include "keeper/serve/keeper_server.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdio>
#include <stdexcept>

#include "keeper/serve/keeper_session.h"
#include "keeper/serve/listen_socket_options.h"

namespace keeper {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Drops the places of connections that are gone from the front of `list`.
void DropGone(std::list<QueuePlace>& list) {
  while (!list.empty() && list.front().connection.expired()) list.pop_front();
}

// Closes the connection that has gone longest without progress: a newcomer
// that has not been read yet stays, an idle one or a stalled reader goes.
// False when there is none to close.
bool EvictOne(ServerState& shared) {
  DropGone(shared.waiting);
  DropGone(shared.replying);
  std::list<QueuePlace>* list = &shared.waiting;
  if (list->empty() ||
      (!shared.replying.empty() && shared.replying.front().since < list->front().since)) {
    list = &shared.replying;
  }
  if (list->empty()) return false;
  // Evicting takes it off its list.
  list->front().connection.lock()->Evict();
  return true;
}

}  // namespace

KeeperServer::KeeperServer(asio::io_context& io, const HostPort& listen, ServerSettings settings,
                           Poller& poller, const AlertMonitor& alerts)
    : io_(io),
      shared_(std::make_shared<ServerState>(
          ServerState{std::move(settings), poller, alerts, std::make_shared<LastPollRecorder>()})) {
  tcp::resolver resolver(io);
  const auto found = resolver.resolve(listen.host, listen.port, tcp::resolver::passive);
  std::string first_error;
  for (const auto& entry : found) {
    tcp::endpoint endpoint = entry.endpoint();
    // With port 0, every address after the first takes the port the first got.
    if (port_ != 0) endpoint.port(port_);
    auto acceptor = std::make_unique<tcp::acceptor>(io);
    boost::system::error_code error;
    acceptor->open(endpoint.protocol(), error);
    if (!error && endpoint.address().is_v6()) acceptor->set_option(asio::ip::v6_only(true), error);
    if (!error) SetListenSocketOptions(*acceptor, error);
    if (!error) acceptor->bind(endpoint, error);
    if (!error) acceptor->listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      if (first_error.empty())
        first_error = endpoint.address().to_string() + ": " + error.message();
      continue;
    }
    if (port_ == 0) {
      port_ = acceptor->local_endpoint().port();
      url_ =
          "http://" + UrlHost(endpoint.address().to_string()) + ":" + std::to_string(port_) + "/";
    }
    acceptors_.push_back(std::move(acceptor));
  }
  if (acceptors_.empty()) {
    throw std::runtime_error("cannot listen on " + UrlHost(listen.host) + ":" + listen.port + ": " +
                             first_error);
  }
  shared_->port = port_;
  // Only once nothing can throw: a listener must outlive its registration.
  poller.AddListener(shared_->last_poll.get());
  for (auto& acceptor : acceptors_) Accept(*acceptor);
}

void KeeperServer::Accept(tcp::acceptor& acceptor) {
  acceptor.async_accept([this, &acceptor](boost::system::error_code error, tcp::socket socket) {
    if (error == asio::error::operation_aborted) return;
    if (error) {
      // Out of descriptors, say: wait a little instead of spinning.
      auto timer = std::make_shared<asio::steady_timer>(io_, kAcceptRetryDelay);
      timer->async_wait([this, &acceptor, timer](boost::system::error_code waited) {
        if (!waited) Accept(acceptor);
      });
      return;
    }
    // At the cap, the connection least useful to keep makes room: clients
    // that idle or stop reading cannot lock out one that has something to ask.
    // The evicted one counts until its session has wound down.
    const bool made_room = shared_->connections >= kMaxConnections && EvictOne(*shared_);
    if (shared_->connections < kMaxConnections || made_room) {
      try {
        StartSession(std::move(socket), shared_);
      } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot serve a new connection: %s\n", e.what());
        std::fflush(stderr);
      }
    }  // else the socket closes as it goes out of scope
    Accept(acceptor);
  });
}

void KeeperServer::Stop() {
  for (auto& acceptor : acceptors_) {
    boost::system::error_code ignored;
    acceptor->close(ignored);
  }
}

}  // namespace keeper
