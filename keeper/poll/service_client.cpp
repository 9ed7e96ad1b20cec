#include "keeper/poll/service_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <mutex>

#include "keeper/poll/readout_parser.h"

namespace keeper {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;

namespace {

// The reply head is a few short lines; the limit only bounds a stranger's.
constexpr std::size_t kMaxReplyHeadBytes = 16 << 10;

// The body of a "200" reply that was read to its end; an error otherwise.
ServiceAnswer SplitReply(const std::string& reply) {
  const std::size_t head_end = reply.find("\r\n\r\n");
  if (head_end == std::string::npos) return {"", "no whole reply head"};
  // "HTTP/1.0 200 OK": the status is the second word of the first line.
  const std::size_t space = reply.find(' ');
  if (reply.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || space > head_end) {
    return {"", "not an HTTP reply"};
  }
  const std::string status = reply.substr(space + 1, 3);
  if (status != "200") return {"", "HTTP status " + status};
  return {reply.substr(head_end + 4), ""};
}

}  // namespace

struct ServiceClient::State {
  std::mutex mutex;
  // One context for all fetches: a fetch that ends by itself leaves no work
  // in it, and after Cancel there is no further fetch.
  asio::io_context io;
  bool cancelled = false;
};

std::shared_ptr<ServiceClient::State> ServiceClient::MakeState() {
  return std::make_shared<State>();
}

void ServiceClient::Cancel() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->cancelled = true;
  state_->io.stop();
}

ServiceAnswer ServiceClient::FetchReadout() {
  asio::io_context& io = state_->io;
  ServiceAnswer answer;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  asio::steady_timer deadline(io, kServiceTimeout);
  // The service answers one request per connection and then closes it: the
  // reply is everything up to the end of the stream.
  const std::string request = std::string("GET /?callback=") + kReadoutCallback +
                              " HTTP/1.0\r\nHost: " + UrlHost(service_.host) + ":" + service_.port +
                              "\r\n\r\n";
  std::string reply;
  bool done = false;
  auto finish = [&](std::string error, bool timed_out = false) {
    if (done) return;
    answer.timed_out = timed_out;
    done = true;
    answer.error = std::move(error);
    deadline.cancel();
    resolver.cancel();
    error_code ignored;
    socket.close(ignored);
  };
  auto fail = [&](const char* step, const error_code& error) {
    finish(std::string(step) + ": " + error.message());
  };
  deadline.async_wait([&](const error_code& error) {
    if (!error) finish("timed out after " + std::to_string(kServiceTimeout.count()) + " s", true);
  });
  resolver.async_resolve(
      service_.host, service_.port,
      [&](const error_code& error, tcp::resolver::results_type found) {
        if (done) return;
        if (error) return fail("resolve", error);
        asio::async_connect(socket, found, [&](const error_code& error, const tcp::endpoint&) {
          if (done) return;
          if (error) return fail("connect", error);
          asio::async_write(
              socket, asio::buffer(request), [&](const error_code& error, std::size_t) {
                if (done) return;
                if (error) return fail("send", error);
                asio::async_read(socket,
                                 asio::dynamic_buffer(reply, kMaxReadoutBytes + kMaxReplyHeadBytes),
                                 [&](const error_code& error, std::size_t) {
                                   if (done) return;
                                   if (error != asio::error::eof) {
                                     return fail("read", error ? error : asio::error::message_size);
                                   }
                                   ServiceAnswer split = SplitReply(reply);
                                   finish(split.error);
                                   answer.body = std::move(split.body);
                                 });
              });
        });
      });
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (state_->cancelled) return ServiceAnswer{"", "stopped"};
    io.restart();
  }
  io.run();
  if (!done) answer.error = "stopped";
  if (!answer.error.empty()) answer.body.clear();
  return answer;
}

}  // namespace keeper
