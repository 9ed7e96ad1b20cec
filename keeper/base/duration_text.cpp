/*
 * Parses "<count><unit>" durations in seconds, minutes or hours, with a cap, and formats a
 * duration in the largest unit that divides it exactly.
 */
#include "keeper/base/duration_text.h"

#include <charconv>

namespace keeper {
namespace {

// Longer than any schedule makes sense for, and far from overflow.
constexpr std::chrono::seconds kLongestDuration = std::chrono::hours(24 * 366);

}  // namespace

std::optional<std::chrono::seconds> ParseDuration(const std::string& text) {
  // At least one digit and the unit.
  if (text.size() < 2) return std::nullopt;
  long long count = 0;
  const char* end = text.data() + text.size() - 1;
  const auto [stop, error] = std::from_chars(text.data(), end, count);
  // Rejects a sign, a zero, trailing characters and overflow. "10ms" stops at 'm', not at the
  // final 's', so it fails.
  if (error != std::errc() || stop != end || count <= 0 || text[0] == '+') return std::nullopt;
  std::chrono::seconds unit;
  switch (*end) {
    case 's':
      unit = std::chrono::seconds(1);
      break;
    case 'm':
      unit = std::chrono::minutes(1);
      break;
    case 'h':
      unit = std::chrono::hours(1);
      break;
    default:
      return std::nullopt;
  }
  // Dividing the cap instead of multiplying the count cannot overflow: "9000h" is over 8784 and
  // fails.
  if (count > kLongestDuration / unit) return std::nullopt;
  return count * unit;
}

std::string DurationText(std::chrono::seconds duration) {
  const long long s = duration.count();
  // Zero is excluded so it reads "0s". 5400 s is not whole hours but is whole minutes, so it gives
  // "90m".
  if (s != 0 && s % 3600 == 0) return std::to_string(s / 3600) + "h";
  if (s != 0 && s % 60 == 0) return std::to_string(s / 60) + "m";
  return std::to_string(s) + "s";
}

}  // namespace keeper
