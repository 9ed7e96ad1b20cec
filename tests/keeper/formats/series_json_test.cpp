/*
 * Checks the exact JSON text SeriesJson builds, including number formatting and escaping, an empty
 * series list, and text or numbers that JSON cannot carry as given.
 */
#include "keeper/formats/series_json.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

TEST(SeriesJsonTest, NumbersAreJsonNumbersAndTheMeanIsSumOverCount) {
  SeriesAnswer answer;
  answer.from = 1396440000;
  answer.to = 1396526400;
  answer.step = 3600;
  // Each bucket goes in as time, count, sum, min, max and comes out as time, count, min, mean,
  // max; 0.75 / 3 gives the mean 0.25, and 1.0 / 2 gives 0.5.
  answer.series = {
      {"0123456789abcd", {{1396440000, 3, 0.75, 0.125, 0.5}, {1396447200, 1, 40, 40, 40}}},
      {"a\"b", {{1396440000, 2, 1.0, 0.1, 0.9}}}};
  EXPECT_EQ(SeriesJson(answer),
            "{\"From\":1396440000,\"To\":1396526400,\"Step\":3600,\"Series\":["
            "{\"serial\":\"0123456789abcd\",\"Buckets\":[[1396440000,3,0.125,0.25,0.5],"
            "[1396447200,1,40,40,40]]},"
            "{\"serial\":\"a\\\"b\",\"Buckets\":[[1396440000,2,0.1,0.5,0.9]]}]}");
}

TEST(SeriesJsonTest, NothingInRangeIsAnEmptyList) {
  SeriesAnswer answer;
  answer.from = 5;
  answer.to = 6;
  EXPECT_EQ(SeriesJson(answer), "{\"From\":5,\"To\":6,\"Step\":0,\"Series\":[]}");
}

// A serial another program wrote in Latin-1, and an infinite value: the
// answer stays JSON.
TEST(SeriesJsonTest, TextThatIsNotUtf8IsReplacedAndInfinityIsNull) {
  SeriesAnswer answer;
  // The literal is split because "\xE9B" would read as one hex escape. The lone 0xE9 byte is not
  // UTF-8 and becomes U+FFFD, and 1e308 * 10 overflows to infinity, which is written as null.
  answer.series = {
      {"A\xE9"
       "B",
       {{0, 1, 1e308 * 10, 1e308 * 10, 1e308 * 10}}}};
  EXPECT_EQ(SeriesJson(answer),
            "{\"From\":0,\"To\":0,\"Step\":0,\"Series\":[{\"serial\":\"A\xEF\xBF\xBD"
            "B\","
            "\"Buckets\":[[0,1,null,null,null]]}]}");
}

}  // namespace
}  // namespace keeper
