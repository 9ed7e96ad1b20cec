/*
 * Checks that PutDecimal writes an unsigned 32-bit value as its decimal digits. It is tested first
 * against fixed literals around the nine- and ten-digit boundary, then against std::to_chars for
 * random values and for every power of ten with its two neighbours.
 */
#include "service/decimal_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <random>
#include <string>

namespace service {
namespace {

// PutDecimal's result is taken as the end of the written digits. The buffer gets no terminator, so
// the string is built from the pointer range.
std::string Text(std::uint32_t value) {
  char buffer[kMaxDecimalDigits];
  return std::string(buffer, PutDecimal(buffer, value));
}

std::string StandardText(std::uint32_t value) {
  char buffer[kMaxDecimalDigits];
  return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
}

TEST(DecimalText, Literals) {
  const struct {
    std::uint32_t value;
    const char* text;
  } cases[] = {
      {0, "0"},
      {7, "7"},
      {999999999, "999999999"},
      {1000000000, "1000000000"},  // the first ten-digit value
      {1000000001, "1000000001"},
      {1000099999, "1000099999"},  // zeros inside the halves
      {1000100000, "1000100000"},
      {1396440000, "1396440000"},  // a time in the device's log
      {1999999999, "1999999999"},
      {2000000000, "2000000000"},
      {4294967295, "4294967295"},  // the largest
  };
  for (const auto& c : cases) EXPECT_EQ(Text(c.value), c.text) << c.value;
}

// The standard library's own formatting is the independent reference.
TEST(DecimalText, AgreesWithToCharsAcrossTheRange) {
  std::mt19937 random(20261213);
  for (int i = 0; i < 200000; ++i) {
    // std::mt19937 yields 32-bit values, so draws cover the whole uint32_t range; the fixed seed
    // makes a failing value repeat on every run.
    const std::uint32_t value = random();
    ASSERT_EQ(Text(value), StandardText(value)) << value;
  }
  // power runs 1, 10, …, 1000000000. The next product, 10^10, wraps to 1410065408, which exceeds
  // the bound and ends the loop. For power 1 the neighbours are 0 and 2.
  for (std::uint32_t power = 1; power <= 1000000000; power *= 10) {
    for (const std::uint32_t value : {power - 1, power, power + 1}) {
      ASSERT_EQ(Text(value), StandardText(value)) << value;
    }
  }
}

}  // namespace
}  // namespace service
