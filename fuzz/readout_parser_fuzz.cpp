// ParseReadout on arbitrary service answers: a readout it accepts is whole,
// its readings all carry the device's serial, and a failed one has none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "keeper/poll/readout_parser.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const std::string body(reinterpret_cast<const char*>(bytes), size);
  const auto readout = keeper::ParseReadout(body);
  if (!readout) return 0;
  Check(readout->status >= 0 && readout->status <= 255);
  if (readout->status != service::StatusOk) Check(readout->readings.empty());
  if (!readout->readings.empty()) Check(!readout->serial.empty());
  for (const keeper::Reading& reading : readout->readings) {
    Check(reading.serial == readout->serial);
    Check(reading.time >= 0);
    Check(!reading.radiation.empty());
  }
  return 0;
}
