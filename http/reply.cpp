/*
 * Turns a reply into bytes. status_line maps each status to its HTTP/1.0 line, head() joins that
 * line, the headers and the empty line into one string, and output_buffers pairs that string with
 * the body. bad_request_reply builds the fixed 400 reply.
 */
#include "http/reply.h"

namespace http::server {
namespace {

constexpr std::string_view kNameValueSeparator = ": ";
constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kBadRequestBody =
    "<html><head><title>Bad Request</title></head><body><h1>400 Bad Request</h1></body></html>";

}  // namespace

std::string_view status_line(reply::status_type status) {
  switch (status) {
    case reply::ok:
      return "HTTP/1.0 200 OK\r\n";
    case reply::created:
      return "HTTP/1.0 201 Created\r\n";
    case reply::accepted:
      return "HTTP/1.0 202 Accepted\r\n";
    case reply::no_content:
      return "HTTP/1.0 204 No Content\r\n";
    case reply::multiple_choices:
      return "HTTP/1.0 300 Multiple Choices\r\n";
    case reply::moved_permanently:
      return "HTTP/1.0 301 Moved Permanently\r\n";
    case reply::moved_temporarily:
      return "HTTP/1.0 302 Moved Temporarily\r\n";
    case reply::not_modified:
      return "HTTP/1.0 304 Not Modified\r\n";
    case reply::bad_request:
      return "HTTP/1.0 400 Bad Request\r\n";
    case reply::unauthorized:
      return "HTTP/1.0 401 Unauthorized\r\n";
    case reply::forbidden:
      return "HTTP/1.0 403 Forbidden\r\n";
    case reply::not_found:
      return "HTTP/1.0 404 Not Found\r\n";
    case reply::not_implemented:
      return "HTTP/1.0 501 Not Implemented\r\n";
    case reply::bad_gateway:
      return "HTTP/1.0 502 Bad Gateway\r\n";
    case reply::service_unavailable:
      return "HTTP/1.0 503 Service Unavailable\r\n";
    case reply::internal_server_error:
    // Because status_type is an unscoped enum over int, a value outside the listed enumerators can
    // reach this switch and gets the 500 line.
    default:
      return "HTTP/1.0 500 Internal Server Error\r\n";
  }
}

std::string reply::head() const {
  const std::string_view status = status_line(this->status);
  // Sizes the text first so that the appends below never reallocate; for example, the 17-byte 200
  // line with one header "A: b" gives 17 + 2 + (1 + 2 + 1 + 2) = 25.
  std::size_t size = status.size() + kCrlf.size();
  for (const header& h : headers) {
    size += h.name.size() + kNameValueSeparator.size() + h.value.size() + kCrlf.size();
  }
  std::string text;
  text.reserve(size);
  text.append(status);
  for (const header& h : headers) {
    text.append(h.name).append(kNameValueSeparator).append(h.value).append(kCrlf);
  }
  text.append(kCrlf);
  return text;
}

std::array<boost::asio::const_buffer, 2> reply::output_buffers(const std::string& head) const {
  return {boost::asio::buffer(head), boost::asio::buffer(content)};
}

reply bad_request_reply() {
  reply stock;
  stock.status = reply::bad_request;
  stock.content = kBadRequestBody;
  // Content-Length is computed from the body itself, so it stays right if kBadRequestBody changes.
  stock.headers = {{"Content-Length", std::to_string(stock.content.size())},
                   {"Content-Type", "text/html"}};
  return stock;
}

}  // namespace http::server
