#include "device/device_state.h"

#include <cstdint>
#include <new>

namespace device {

DeviceLink& TheDeviceLink() {
  // Built in static storage and never destroyed: nothing closes the device at
  // exit, no other static (hidapi's, or a simulator's) can be gone before its
  // close, and unloading the library leaves no heap block behind.
  alignas(DeviceLink) static unsigned char storage[sizeof(DeviceLink)];
  static DeviceLink* const link = new (storage) DeviceLink;
  return *link;
}

PointLog& ThePointLog() {
  static PointLog log;
  return log;
}

namespace {

// Lower-case hex, two digits a byte, as "%02x" writes it; printf's format
// parsing would cost more than the rest of a device-info document.
void PutHexByte(char* at, std::uint8_t byte) {
  static constexpr char kDigits[] = "0123456789abcdef";
  at[0] = kDigits[byte >> 4];
  at[1] = kDigits[byte & 0x0F];
}

}  // namespace

std::string SerialNumberText(const DeviceLink& link) {
  std::string text(2 * kSerialSize, '\0');
  for (std::size_t i = 0; i < kSerialSize; ++i) PutHexByte(&text[2 * i], link.serial[i]);
  return text;
}

std::string ModelText(const DeviceLink& link) {
  std::string text(2 * sizeof link.model, '\0');
  PutHexByte(&text[0], static_cast<std::uint8_t>(link.model >> 8));
  PutHexByte(&text[2], static_cast<std::uint8_t>(link.model));
  return text;
}

}  // namespace device
