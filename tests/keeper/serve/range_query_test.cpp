/*
 * ParseRangeQuery reads from (or since), to and points for a given range route. It returns either
 * a range or one line of error text naming the parameter at fault and the rule it broke.
 */
#include "keeper/serve/range_query.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

// from, to and points are compared only when error is empty.
struct RangeCase {
  const char* query;
  RangeRoute route;
  std::optional<std::int64_t> from, to;
  int points;
  const char* error;  // "" when good
};

// Unknown parameters are ignored and points falls back to 1000. points is read only on the series
// route, so "since=5&points=1" on export keeps 1000, while on series it must lie from 10 to 10000.
// Times must be plain non-negative decimals that fit: "1e9" and twenty nines are refused. from
// must be strictly below to, so 9 and 9 fail. since and from together count as from given twice.
const RangeCase kCases[] = {
    {"", RangeRoute::kSeries, std::nullopt, std::nullopt, 1000, ""},
    {"from=10&to=20&points=10", RangeRoute::kSeries, 10, 20, 10, ""},
    {"points=10000&x=1", RangeRoute::kSeries, std::nullopt, std::nullopt, 10000, ""},
    {"to=1396440000", RangeRoute::kExport, std::nullopt, 1396440000, 1000, ""},
    {"since=5", RangeRoute::kHistory, 5, std::nullopt, 1000, ""},
    {"since=5&to=6", RangeRoute::kHistory, 5, 6, 1000, ""},
    // since is from on every range route; points belongs to the series alone.
    {"since=5&points=1", RangeRoute::kExport, 5, std::nullopt, 1000, ""},
    {"since=7&to=9", RangeRoute::kSeries, 7, 9, 1000, ""},
    {"since=9&to=9", RangeRoute::kSeries, {}, {}, 0, "from must be before to"},
    {"since=1&from=2", RangeRoute::kExport, {}, {}, 0, "from (or since) given twice"},
    {"since=x",
     RangeRoute::kExport,
     {},
     {},
     0,
     "since must be a whole number of seconds since 1970"},
    {"points=9", RangeRoute::kSeries, {}, {}, 0, "points must be a whole number from 10 to 10000"},
    {"points=10001",
     RangeRoute::kSeries,
     {},
     {},
     0,
     "points must be a whole number from 10 to 10000"},
    {"points=", RangeRoute::kSeries, {}, {}, 0, "points must be a whole number from 10 to 10000"},
    {"points=10&points=20", RangeRoute::kSeries, {}, {}, 0, "points given twice"},
    {"from=soon",
     RangeRoute::kSeries,
     {},
     {},
     0,
     "from must be a whole number of seconds since 1970"},
    {"from=-1",
     RangeRoute::kSeries,
     {},
     {},
     0,
     "from must be a whole number of seconds since 1970"},
    {"to=1e9", RangeRoute::kExport, {}, {}, 0, "to must be a whole number of seconds since 1970"},
    {"to=99999999999999999999",
     RangeRoute::kExport,
     {},
     {},
     0,
     "to must be a whole number of seconds since 1970"},
    {"from=20&to=20", RangeRoute::kSeries, {}, {}, 0, "from must be before to"},
    {"from=1&from=2", RangeRoute::kExport, {}, {}, 0, "from (or since) given twice"},
    {"since=1&from=2", RangeRoute::kHistory, {}, {}, 0, "from (or since) given twice"},
    {"to=1&to=2", RangeRoute::kHistory, {}, {}, 0, "to given twice"},
    {"from=%zz", RangeRoute::kSeries, {}, {}, 0, "malformed query string"},
};

// The error text is compared in full, so changing its wording breaks these cases.
TEST(RangeQueryTest, ParsesTheRangeOrSaysWhatIsWrongInOneLine) {
  for (const RangeCase& c : kCases) {
    const ParsedRangeQuery parsed = ParseRangeQuery(c.query, c.route);
    EXPECT_EQ(parsed.error, c.error) << c.query;
    // A nonempty error means the range fields are not checked for that case.
    if (*c.error) continue;
    EXPECT_EQ(parsed.range.from, c.from) << c.query;
    EXPECT_EQ(parsed.range.to, c.to) << c.query;
    EXPECT_EQ(parsed.range.points, c.points) << c.query;
  }
}

}  // namespace
}  // namespace keeper
