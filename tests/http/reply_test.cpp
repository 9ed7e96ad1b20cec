/*
 * These tests flatten the gathered write that output_buffers builds from a reply and a head
 * string, and compare the bytes. They check the stock bad-request reply byte for byte. They check
 * that headers keep their given order and duplicates. They check that head and body go out as two
 * buffers pointing at their own storage rather than copies. A parameter table maps status codes to
 * status lines, and codes outside the table fall back to the 500 line.
 */
#include "http/reply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/http/stock_reply.h"

namespace http::server {
namespace {

// The bytes of the gathered write, in order.
std::string Written(const reply& r) {
  // The head is kept in a local that outlives the loop because the first buffer points into it, as
  // the last test checks by address.
  const std::string head = r.head();
  std::string bytes;
  for (const auto& b : r.output_buffers(head))
    bytes.append(static_cast<const char*>(b.data()), b.size());
  return bytes;
}

// The size check pins the shared constant itself, so both it and the reply would have to change
// together.
TEST(Reply, StockReplyIsExactly162Bytes) {
  const std::string bytes = Written(bad_request_reply());
  EXPECT_EQ(bytes, stock::kBadRequestReply);
  EXPECT_EQ(bytes.size(), 162u);
}

TEST(Reply, HeadersInTheGivenOrderUnmerged) {
  reply r;
  // A default reply is 200 with no headers and empty content, so only the status line and the
  // blank line are written.
  EXPECT_EQ(Written(r), "HTTP/1.0 200 OK\r\n\r\n");
  r.headers = {{"B", "2"}, {"A", ""}, {"B", "1"}};
  r.content = "body";
  // An empty value still gets its separator.
  EXPECT_EQ(Written(r), "HTTP/1.0 200 OK\r\nB: 2\r\nA: \r\nB: 1\r\n\r\nbody");
}

TEST(Reply, TheHeadGoesWholeAndTheBodyUncopied) {
  reply r;
  r.headers = {{"Name", "Value"}};
  r.content = std::string(10000, 'x');
  const std::string head = r.head();
  EXPECT_EQ(head, "HTTP/1.0 200 OK\r\nName: Value\r\n\r\n");
  const auto buffers = r.output_buffers(head);
  ASSERT_EQ(buffers.size(), 2u);
  // Comparing data pointers proves the head buffer is the given string and the body buffer is
  // content itself, so 10000 bytes are not copied.
  EXPECT_EQ(buffers[0].data(), head.data());
  EXPECT_EQ(buffers[0].size(), head.size());
  EXPECT_EQ(buffers[1].data(), r.content.data());
  EXPECT_EQ(buffers[1].size(), r.content.size());
}

struct StatusCase {
  int code;
  const char* line;
};

class StatusLines : public ::testing::TestWithParam<StatusCase> {};

TEST_P(StatusLines, LineForCode) {
  EXPECT_EQ(status_line(static_cast<reply::status_type>(GetParam().code)), GetParam().line);
}

// The last three codes are outside the table, so 418, 100 and 999 all get the 500 line.
INSTANTIATE_TEST_SUITE_P(
    Table, StatusLines,
    ::testing::Values(StatusCase{200, "HTTP/1.0 200 OK\r\n"},
                      StatusCase{201, "HTTP/1.0 201 Created\r\n"},
                      StatusCase{202, "HTTP/1.0 202 Accepted\r\n"},
                      StatusCase{204, "HTTP/1.0 204 No Content\r\n"},
                      StatusCase{300, "HTTP/1.0 300 Multiple Choices\r\n"},
                      StatusCase{301, "HTTP/1.0 301 Moved Permanently\r\n"},
                      StatusCase{302, "HTTP/1.0 302 Moved Temporarily\r\n"},
                      StatusCase{304, "HTTP/1.0 304 Not Modified\r\n"},
                      StatusCase{400, "HTTP/1.0 400 Bad Request\r\n"},
                      StatusCase{401, "HTTP/1.0 401 Unauthorized\r\n"},
                      StatusCase{403, "HTTP/1.0 403 Forbidden\r\n"},
                      StatusCase{404, "HTTP/1.0 404 Not Found\r\n"},
                      StatusCase{500, "HTTP/1.0 500 Internal Server Error\r\n"},
                      StatusCase{501, "HTTP/1.0 501 Not Implemented\r\n"},
                      StatusCase{502, "HTTP/1.0 502 Bad Gateway\r\n"},
                      StatusCase{503, "HTTP/1.0 503 Service Unavailable\r\n"},
                      StatusCase{418, "HTTP/1.0 500 Internal Server Error\r\n"},
                      StatusCase{100, "HTTP/1.0 500 Internal Server Error\r\n"},
                      StatusCase{999, "HTTP/1.0 500 Internal Server Error\r\n"}));

}  // namespace
}  // namespace http::server
