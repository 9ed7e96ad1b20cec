#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "device/device_state.h"

namespace {

struct TextCase {
  std::uint16_t model;
  std::array<std::uint8_t, device::kSerialSize> serial;
  const char* model_text;
  const char* serial_text;
};

// Every nibble value appears, in both places of a byte, so a swapped nibble,
// an upper-case digit or a byte out of order shows.
const TextCase kCases[] = {
    {0x1212, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD}, "1212", "0123456789abcd"},
    {0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, "0000", "00000000000000"},
    {0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "ffff", "ffffffffffffff"},
    {0xA1F0, {0xEF, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32}, "a1f0", "efdcba98765432"},
    {0x0E0D, {0x10, 0x0A, 0xF0, 0x0F, 0x01, 0xE2, 0x3B}, "0e0d", "100af00f01e23b"},
};

TEST(DeviceTexts, ModelAndSerialAreLowerCaseHexOfEveryByteInOrder) {
  for (const TextCase& c : kCases) {
    device::DeviceLink link;
    link.model = c.model;
    link.serial = c.serial;
    EXPECT_EQ(device::ModelText(link), c.model_text);
    EXPECT_EQ(device::SerialNumberText(link), c.serial_text);
  }
}

}  // namespace
