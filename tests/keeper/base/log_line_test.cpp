/*
 * Checks that LogSafe keeps printable text, valid UTF-8 and backslashes as they are. Control
 * characters, C1 ones included, and bytes that are not valid UTF-8 are written as backslash
 * escapes, so one logged value can start no new line nor drive the terminal.
 */
#include "keeper/base/log_line.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

struct LogCase {
  std::string text;
  std::string line;
};

const LogCase kCases[] = {
    {"polled 0123456789abcd: 3 stored", "polled 0123456789abcd: 3 stored"},
    {"unit \xce\xbcSv/h, \xe2\x82\xac, \xf0\x9f\x98\x80",
     "unit \xce\xbcSv/h, \xe2\x82\xac, \xf0\x9f\x98\x80"},
    {"a\nfake line", "a\\nfake line"},
    {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
    {"cr\r tab\t bell\a del\x7f nul" + std::string(1, '\0'),
     "cr\\r tab\\t bell\\x07 del\\x7f nul\\x00"},
    {"csi \xc2\x9b"
     "2J next \xc2\xa0",
     "csi \\xc2\\x9b"
     "2J next \xc2\xa0"},  // C1 control, then NBSP
    {"latin-1 \xb5Sv", "latin-1 \\xb5Sv"},
    {"cut \xe2\x82", "cut \\xe2\\x82"},
    {"C:\\Users\\me", "C:\\Users\\me"},
};

TEST(LogLineTest, ControlCharactersAndBytesThatAreNotUtf8AreEscaped) {
  for (const LogCase& c : kCases) EXPECT_EQ(LogSafe(c.text), c.line) << c.line;
}

}  // namespace
}  // namespace keeper
