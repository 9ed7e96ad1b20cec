// What a request head says about the bytes that may follow it.
#pragma once

#include "http/request.h"

namespace http::server {

// True when the head says that its client sends nothing after it: no body is
// announced, and the client ends the connection with this exchange (an HTTP/1.0
// head without "Connection: keep-alive", or any head with "Connection: close").
bool client_sends_nothing_more(const request& req);

}  // namespace http::server
