// One reading as the service shows it. The radiation text is kept exactly as received.
#pragma once

#include <cstdint>
#include <string>

namespace keeper {

struct Reading {
  std::string serial;
  std::int64_t id = 0;    // the device's counter, as the service shows it
  std::int64_t time = 0;  // seconds since 1970
  std::string radiation;  // the service's text
  double radiation_value = 0;
  std::int64_t period = 0;  // minutes; -1 when unknown
};

}  // namespace keeper
