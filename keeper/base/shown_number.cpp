/*
 * Formats with %g to six significant digits, so 0.912345678 gives "0.912346" and 1234567 gives
 * "1.23457e+06"; the unit follows after a space.
 */
#include "keeper/base/shown_number.h"

#include <cstdio>

namespace keeper {
namespace {

constexpr int kShownDigits = 6;

}  // namespace

std::string ShownNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", kShownDigits, value);
  return text;
}

std::string ShownWithUnit(double value, const std::string& unit) {
  return unit.empty() ? ShownNumber(value) : ShownNumber(value) + " " + unit;
}

}  // namespace keeper
