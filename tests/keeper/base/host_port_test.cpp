/*
 * Checks that ParseHostPort splits a host from a port of 0 to 65535 and takes an IPv6 host only
 * inside brackets. Also checks that UrlHost brackets such a host again for a URL.
 */
#include "keeper/base/host_port.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

TEST(HostPortTest, SplitsHostAndPort) {
  const auto v6 = ParseHostPort("[::1]:5001");
  ASSERT_TRUE(v6);
  EXPECT_EQ(v6->host, "::1");
  EXPECT_EQ(v6->port, "5001");
  EXPECT_EQ(UrlHost(v6->host), "[::1]");
  const auto name = ParseHostPort("localhost:0");
  ASSERT_TRUE(name);
  EXPECT_EQ(name->host, "localhost");
  EXPECT_EQ(name->port, "0");
  EXPECT_EQ(UrlHost(name->host), "localhost");
  for (const char* text : {"", ":5001", "localhost", "localhost:", "localhost:x", "[::1]", "[]:1",
                           "::1:5001", "host:65536", "[[]:1", "[a]b]:1", "a]:1"}) {
    EXPECT_FALSE(ParseHostPort(text)) << text;
  }
}

}  // namespace
}  // namespace keeper
