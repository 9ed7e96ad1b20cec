/*
 * Runs ViewDevice over a table of keeper status bodies and checks the words and icon look it gives
 * for each. Most bodies are built from the macros below, which paste raw JSON fragments together;
 * the rest are written out in full to cover older or partial bodies. The cases span reading ages,
 * units, alert thresholds, stale readings, status 6 overriding a kept reading, two devices at
 * once, and bodies that are not a status at all, which must give no words and the running look.
 */
#include "windows/tray/device_words.h"

#include <gtest/gtest.h>

namespace tray {
namespace {

// One row: a description shown on failure, the body given to ViewDevice, and the look and words
// expected from it.
struct Case {
  const char* what;
  const char* body;
  IconLook look;
  const char* words;
};

// A status with the options and last poll given, and one device.
#define STATUS(options, poll, device) \
  "{" options ",\"LastPoll\":" poll ",\"Devices\":[" device "],\"Notices\":[]}"
// Options with a unit and a threshold above 0.5, but no rise threshold, so an alert's words name
// only 0.5 mR/h.
#define MR "\"Unit\":\"mR/h\",\"AlertAbove\":0.5,\"AlertRise\":null"
// A good poll at status 0, so the words come from the device alone.
#define OK_POLL "{\"Outcome\":\"ok\",\"Status\":0,\"At\":1797069600}"
// The arguments are pasted in as JSON text: a string argument carries its own quotes, while
// numbers, true, false and null stay bare.
#define DEVICE(radiation, alert, age, stale, reason)                            \
  "{\"serial\":\"0123456789abcd\",\"time\":1797069000,\"radiation\":" radiation \
  ",\"period\":60,\"alert\":" alert ",\"age_seconds\":" age ",\"stale\":" stale \
  ",\"stale_reason\":" reason "}"

// The expected ages round down to a whole unit: 119 s is 1 minute, 59 s less than a minute, 7200 s
// 2 hours, 259200 s 3 days. Of two devices the newer reading (time 500, age 200) wins unless the
// other has an alert, and a device without age_seconds gives the value alone.
const Case kCases[] = {
    {"a current reading, with its unit and age",
     STATUS(MR, OK_POLL, DEVICE("0.12", "false", "180", "false", "null")), IconLook::kRunning,
     "0.12 mR/h, 3 minutes ago"},
    {"one minute, singular", STATUS(MR, OK_POLL, DEVICE("0.12", "false", "119", "false", "null")),
     IconLook::kRunning, "0.12 mR/h, 1 minute ago"},
    {"under a minute", STATUS(MR, OK_POLL, DEVICE("0.12", "false", "59", "false", "null")),
     IconLook::kRunning, "0.12 mR/h, less than a minute ago"},
    {"hours from two on", STATUS(MR, OK_POLL, DEVICE("0.12", "false", "7200", "false", "null")),
     IconLook::kRunning, "0.12 mR/h, 2 hours ago"},
    {"without a unit, the number alone",
     STATUS("\"Unit\":null,\"AlertAbove\":null,\"AlertRise\":null", OK_POLL,
            DEVICE("8.199999999999999", "false", "60", "false", "null")),
     IconLook::kRunning, "8.2, 1 minute ago"},
    {"an alert at a current reading: red, with the threshold",
     STATUS(MR, OK_POLL, DEVICE("0.72", "true", "120", "false", "null")), IconLook::kAlert,
     "Radiation alert: 0.72 mR/h, 2 minutes ago (threshold 0.5 mR/h)"},
    {"an alert on a rise",
     STATUS("\"Unit\":\"\xce\xbcSv/h\",\"AlertAbove\":null,\"AlertRise\":3.0", OK_POLL,
            DEVICE("0.4", "true", "0", "false", "null")),
     IconLook::kAlert,
     "Radiation alert: 0.4 \xce\xbcSv/h, less than a minute ago (threshold 3 times the 24-hour "
     "mean)"},
    {"an alert with both thresholds",
     STATUS("\"Unit\":\"mR/h\",\"AlertAbove\":0.5,\"AlertRise\":3", OK_POLL,
            DEVICE("0.72", "true", "120", "false", "null")),
     IconLook::kAlert,
     "Radiation alert: 0.72 mR/h, 2 minutes ago (threshold 0.5 mR/h or 3 times the 24-hour mean)"},
    {"stale: why, and the last reading",
     STATUS(MR, "{\"Outcome\":\"no answer\",\"Status\":-1,\"At\":1797084000}",
            DEVICE("0.12", "false", "14400", "true", "\"the service is not answering\"")),
     IconLook::kNoNewReading,
     "No new reading for 4 hours: the service is not answering. Last: 0.12 mR/h"},
    {"a stale alert is grey, and still named",
     STATUS(MR, OK_POLL,
            DEVICE("0.72", "true", "259200", "true", "\"the dosimeter has logged nothing new\"")),
     IconLook::kNoNewReading,
     "No new reading for 3 days: the dosimeter has logged nothing new. Last: 0.72 mR/h, alert on"},
    {"no dosimeter: status 6, over the stale reading",
     STATUS(MR, "{\"Outcome\":\"device status\",\"Status\":6,\"At\":1797084000}",
            DEVICE("0.12", "false", "14400", "true",
                   "\"the service cannot read the dosimeter (status 6)\"")),
     IconLook::kNoNewReading, "No dosimeter found: is it plugged in?"},
    {"no dosimeter and nothing kept",
     R"({"Unit":null,"AlertAbove":null,"AlertRise":null,)"
     R"("LastPoll":{"Outcome":"device status","Status":6,"At":1797084000},"Devices":[]})",
     IconLook::kNoNewReading, "No dosimeter found: is it plugged in?"},
    {"status 6 written as text", R"({"LastPoll":{"Outcome":"device status","Status":"6","At":1}})",
     IconLook::kNoNewReading, "No dosimeter found: is it plugged in?"},
    {"another device status, nothing kept",
     R"({"LastPoll":{"Outcome":"device status","Status":5,"At":1},"Devices":[]})",
     IconLook::kRunning, ""},
    {"a good poll, nothing kept yet",
     R"({"LastPoll":{"Outcome":"ok","Status":0,"At":1},"Devices":[]})", IconLook::kRunning, ""},
    {"no poll yet", R"({"LastPoll":null,"Devices":[]})", IconLook::kRunning, ""},
    {"a keeper from before the ages: the value alone",
     R"({"Unit":"mR/h","Devices":[{"serial":"a","time":1,"radiation":0.12,"alert":false}]})",
     IconLook::kRunning, "0.12 mR/h"},
    {"of two devices, the newest reading",
     R"({"Unit":"mR/h","Devices":[{"serial":"a","time":100,"radiation":0.3,"age_seconds":600},)"
     R"({"serial":"b","time":500,"radiation":0.1,"age_seconds":200}]})",
     IconLook::kRunning, "0.1 mR/h, 3 minutes ago"},
    {"of two devices, the one with an alert",
     R"({"Unit":"mR/h","AlertAbove":0.2,"Devices":[)"
     R"({"serial":"a","time":100,"radiation":0.3,"age_seconds":600,"alert":true,"stale":false},)"
     R"({"serial":"b","time":500,"radiation":0.1,"age_seconds":200}]})",
     IconLook::kAlert, "Radiation alert: 0.3 mR/h, 10 minutes ago (threshold 0.2 mR/h)"},
    {"not JSON", "<html>", IconLook::kRunning, ""},
    {"empty", "", IconLook::kRunning, ""},
    {"JSON but no status", R"([1,2,3])", IconLook::kRunning, ""},
    {"a device without a number", R"({"Devices":[{"serial":"a","radiation":"x"}]})",
     IconLook::kRunning, ""},
};

// EXPECT rather than ASSERT lets one run report every failing case, each labelled with its
// description.
TEST(DeviceWords, SayEachStateInWordsAndLook) {
  for (const Case& c : kCases) {
    // ViewDevice gets the raw text, so malformed bodies go through its parsing as well.
    const DeviceView view = ViewDevice(c.body);
    EXPECT_EQ(view.words, c.words) << c.what;
    EXPECT_EQ(view.look, c.look) << c.what;
  }
}

}  // namespace
}  // namespace tray
