// Whether a request head says that its client sends nothing after it.
#include "http/client_intent.h"

#include <gtest/gtest.h>

#include <string>

#include "http/request_parser.h"

namespace http::server {
namespace {

// Each row pairs a raw request head with the answer client_sends_nothing_more must give once the
// head is parsed.
struct IntentCase {
  const char* head;
  bool nothing_more;
};

// Prints only the head, so a failing row is named by its request.
void PrintTo(const IntentCase& c, std::ostream* os) {
  *os << c.head;
}

class ClientIntent : public ::testing::TestWithParam<IntentCase> {};

TEST_P(ClientIntent, FromTheParsedHead) {
  const std::string head = GetParam().head;
  request req;
  request_parser parser;
  // The whole head goes to the parser in one call, and the check is meaningful only if it yields a
  // complete, valid request.
  const auto [result, stop] = parser.parse(req, head.begin(), head.end());
  ASSERT_TRUE(result) << head;
  EXPECT_EQ(client_sends_nothing_more(req), GetParam().nothing_more);
}

// Some rows need more than one rule at once. A close token counts in any case and amid blanks, and
// it beats keep-alive. "closed" and X-Connection do not count. A zero length written as 00 means
// no body. A nonzero, unreadable or chunked body means bytes still follow, even with close.
INSTANTIATE_TEST_SUITE_P(
    Table, ClientIntent,
    ::testing::Values(
        IntentCase{"GET / HTTP/1.0\r\n\r\n", true},
        IntentCase{"GET / HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", false},
        IntentCase{"GET / HTTP/1.0\r\nConnection: Keep-Alive, close\r\n\r\n", true},
        IntentCase{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", false},
        IntentCase{"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", true},
        IntentCase{"GET / HTTP/1.1\r\nconnection: Upgrade ,  CLOSE \r\n\r\n", true},
        IntentCase{"GET / HTTP/1.1\r\nConnection: closed\r\n\r\n", false},
        IntentCase{"GET / HTTP/1.1\r\nX-Connection: close\r\n\r\n", false},
        IntentCase{"GET / HTTP/2.0\r\n\r\n", false},
        IntentCase{"POST / HTTP/1.0\r\nContent-Length: 00\r\n\r\n", true},
        IntentCase{"POST / HTTP/1.0\r\nContent-Length: 3\r\n\r\n", false},
        IntentCase{"POST / HTTP/1.1\r\nConnection: close\r\ncontent-length: 12\r\n\r\n", false},
        IntentCase{"POST / HTTP/1.1\r\nConnection: close\r\nContent-Length: x\r\n\r\n", false},
        IntentCase{"POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n", false}));

}  // namespace
}  // namespace http::server
