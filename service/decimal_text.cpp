#include "service/decimal_text.h"

#include <charconv>
#include <cstring>

namespace service {
namespace {

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

void PutPair(char* at, std::uint32_t pair) {
  std::memcpy(at, kPairs + 2 * pair, 2);
}

// Five digits, with leading zeros.
void PutFive(char* at, std::uint32_t value) {
  const std::uint32_t rest = value % 1000;
  PutPair(at, value / 1000);
  at[2] = static_cast<char>('0' + rest / 100);
  PutPair(at + 3, rest % 100);
}

}  // namespace

// Every time in the device's log since September 2001 has ten digits. They are
// written as two independent halves, where to_chars goes two digits at a time
// down one chain of divisions: in a readout, this was a fifth of the document.
char* PutDecimal(char* at, std::uint32_t value) {
  constexpr std::uint32_t kSmallestTenDigits = 1000000000;
  if (value < kSmallestTenDigits) return std::to_chars(at, at + kMaxDecimalDigits, value).ptr;
  PutFive(at, value / 100000);
  PutFive(at + 5, value % 100000);
  return at + 10;
}

}  // namespace service
