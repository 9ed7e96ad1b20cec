#include "windows/tray/icon_look.h"

#include <gtest/gtest.h>

namespace tray {
namespace {

struct Case {
  IconLook look;
  Rgb disc;
};

const Case kCases[] = {
    {IconLook::kRunning, {255, 204, 0}},
    {IconLook::kAlert, {230, 30, 30}},
    {IconLook::kNoNewReading, {220, 220, 220}},
    {IconLook::kGivenUp, {160, 160, 160}},
};

TEST(IconLook, EachLookHasItsDisc) {
  for (const Case& c : kCases) {
    const Rgb disc = DiscColour(c.look);
    EXPECT_EQ(disc.red, c.disc.red) << static_cast<int>(c.look);
    EXPECT_EQ(disc.green, c.disc.green) << static_cast<int>(c.look);
    EXPECT_EQ(disc.blue, c.disc.blue) << static_cast<int>(c.look);
  }
}

// At 16 pixels the alert must read as red, not as a darker yellow: red well
// above green, unlike the running disc.
TEST(IconLook, TheAlertIsRedAndTheOthersAreNot) {
  for (const Case& c : kCases) {
    const Rgb disc = DiscColour(c.look);
    const bool red = disc.red > 2 * disc.green && disc.red > 2 * disc.blue;
    EXPECT_EQ(red, c.look == IconLook::kAlert) << static_cast<int>(c.look);
  }
}

}  // namespace
}  // namespace tray
