// A reading's value as people read it, the same in the keeper's alert lines,
// its notices and the Windows tray's tooltip.
#pragma once

#include <string>

namespace keeper {

// Six significant digits: enough for people; a mean's rounding noise is not
// worth showing.
std::string ShownNumber(double value);
// The value, then the unit after a space (none when the unit is empty).
std::string ShownWithUnit(double value, const std::string& unit);

}  // namespace keeper
