// An HTTP/1.1 client on Beast for tests that speak proper HTTP; for bytes
// that must go out exactly as written, see raw_socket.h.
#pragma once

#include <string>

namespace support {

struct HttpReply {
  int status = 0;    // 0: no reply, or not HTTP
  std::string head;  // status line and fields as received, ending in a blank line
  std::string body;  // with any transfer coding undone
};

struct HttpRequest {
  std::string method = "GET";
  std::string target = "/";
  std::string host_field;  // empty: "<host>:<port>" of the server
  std::string body;
};

// One request with "Connection: close" to the first address `host` resolves to.
HttpReply SendHttp(const std::string& host, const std::string& port, const HttpRequest& request);

}  // namespace support
