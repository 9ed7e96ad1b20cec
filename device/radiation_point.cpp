#include "device/radiation_point.h"

namespace device {

double DecodeRadiation(std::uint16_t word) {
  const int mantissa = word & kMantissaMask;
  const int scale = word & kScaleMask;
  if (scale == kScaleOneDecimal) {
    // q + r / 10.0 in this order: the device's values are defined this way,
    // and it differs from mantissa / 10.0 in the last bit for some values.
    return mantissa / 10 + (mantissa % 10) / 10.0;
  }
  if (scale == kScaleWhole) {
    return mantissa;
  }
  return mantissa / 100 + (mantissa % 100) / 100.0;
}

}  // namespace device
