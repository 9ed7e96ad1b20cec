// The decimal text of an unsigned 32-bit number, as std::to_chars writes it.
#pragma once

#include <cstdint>
#include <limits>

namespace service {

// The most characters PutDecimal writes.
inline constexpr int kMaxDecimalDigits = std::numeric_limits<std::uint32_t>::digits10 + 1;

// Writes `value` at `at` (room for kMaxDecimalDigits) and returns the end.
char* PutDecimal(char* at, std::uint32_t value);

}  // namespace service
