/*
 * Sends one request with Boost.Beast over a fresh TCP connection and parses the reply. A failure
 * before the reply's head is complete leaves the reply with status 0.
 */
#include "tests/support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <sstream>

namespace support {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;

using namespace std::chrono_literals;

// How long a whole exchange may take: a poll may wait for a slow device.
constexpr auto kExchangeLimit = 120s;

}  // namespace

HttpReply SendHttp(const std::string& host, const std::string& port, const HttpRequest& request) {
  HttpReply reply;
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::error_code error;
  asio::ip::tcp::resolver resolver(io);
  const auto found = resolver.resolve(host, port, error);
  if (error || found.empty()) return reply;
  // One deadline covers connect, write and read together.
  stream.expires_after(kExchangeLimit);
  stream.connect(*found.begin(), error);
  if (error) return reply;

  // 11 is HTTP/1.1.
  http::request<http::string_body> message(http::string_to_verb(request.method), request.target,
                                           11);
  // A method Beast does not know, such as "BREW", maps to unknown; setting the string keeps that
  // text on the request line.
  if (message.method() == http::verb::unknown) message.method_string(request.method);
  message.set(http::field::host,
              request.host_field.empty() ? host + ":" + port : request.host_field);
  message.set(http::field::connection, "close");
  message.body() = request.body;
  message.prepare_payload();
  // Every POST says how long its body is, even when it is empty.
  if (request.body.empty() && message.method() == http::verb::post)
    message.set(http::field::content_length, "0");
  http::write(stream, message, error);
  if (error) return reply;

  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // Lifts the parser's default body size limit so large replies are read whole.
  parser.body_limit(boost::none);
  // A reply to HEAD may carry a Content-Length with no body; skip keeps the parser from waiting
  // for one.
  parser.skip(message.method() == http::verb::head);
  http::read(stream, buffer, parser, error);
  // An error after the head, such as a body cut short by a close, still returns the parsed status,
  // head and partial body.
  if (error && !parser.is_header_done()) return reply;
  const auto& response = parser.get();
  reply.status = response.result_int();
  std::ostringstream head;
  // Streaming the header part prints the status line and fields, ending in the blank line.
  head << response.base();
  reply.head = head.str();
  reply.body = response.body();
  return reply;
}

}  // namespace support
