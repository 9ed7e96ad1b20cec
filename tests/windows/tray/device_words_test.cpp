#include "windows/tray/device_words.h"

#include <gtest/gtest.h>

namespace tray {
namespace {

struct Case {
  const char* what;
  const char* body;
  const char* words;
};

const Case kCases[] = {
    {"no dosimeter: status 6",
     R"({"Unit":null,"AlertAbove":null,"AlertRise":null,)"
     R"("LastPoll":{"Outcome":"device status","Status":6,"At":"2026-12-13T05:00:00Z"},"Devices":[]})",
     "No dosimeter found: is it plugged in?"},
    {"status 6 written as text",
     R"({"LastPoll":{"Outcome":"device status","Status":"6","At":"x"}})",
     "No dosimeter found: is it plugged in?"},
    {"another device status", R"({"LastPoll":{"Outcome":"device status","Status":5,"At":"x"}})",
     ""},
    {"a good poll", R"({"LastPoll":{"Outcome":"ok","Status":0,"At":"x"},"Devices":[]})", ""},
    {"no poll yet", R"({"LastPoll":null,"Devices":[]})", ""},
    {"not JSON", "<html>", ""},
    {"empty", "", ""},
    {"JSON but no status", R"([1,2,3])", ""},
};

TEST(DeviceWords, NameOnlyAMissingDosimeter) {
  for (const Case& c : kCases) EXPECT_EQ(DeviceWords(c.body), c.words) << c.what;
}

}  // namespace
}  // namespace tray
