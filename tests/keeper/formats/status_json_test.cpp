/*
 * Checks the exact JSON StatusJson writes for a KeeperStatus: the options, the last poll, one
 * object per device with its age and staleness reckoned against status.now, and the notices. Unset
 * options and a missing poll come out as null, and bytes that are not UTF-8 are replaced.
 */
#include "keeper/formats/status_json.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

TEST(StatusJsonTest, NamesOptionsLastPollAndEachDevice) {
  KeeperStatus status;
  status.unit = "\xce\xbcSv/h";
  // AlertRise 3 is written as 3.0: a whole-valued option still shows as a float.
  status.alert_above = 0.5;
  status.alert_rise = 3;
  status.last_poll = LastPollStatus{"ok", 0, 1765530000};
  // Only the serial in alerting gets "alert":true. The first device is 60 s old on a 60-minute
  // period, so not stale. The second, with period -1, is 1765529993 s old and still not stale.
  status.devices = {{"0123456789abcd", 180, 0.12, 1765529940, 60}, {"ffff", 2, 0.75, 7, -1}};
  status.alerting = {"ffff"};
  status.now = 1765530000;
  status.notices = {
      {"17.1", "ffff", true, "Radiation alert: ffff", "0.75 at 1970-01-01 00:00 UTC"}};
  EXPECT_EQ(StatusJson(status),
            "{\"Unit\":\"\xce\xbcSv/h\",\"AlertAbove\":0.5,\"AlertRise\":3.0,"
            "\"LastPoll\":{\"Outcome\":\"ok\",\"Status\":0,\"At\":1765530000},"
            "\"Devices\":[{\"serial\":\"0123456789abcd\",\"time\":1765529940,\"radiation\":0.12,"
            "\"period\":60,\"alert\":false,\"age_seconds\":60,\"stale\":false,"
            "\"stale_reason\":null},"
            "{\"serial\":\"ffff\",\"time\":7,\"radiation\":0.75,\"period\":-1,\"alert\":true,"
            "\"age_seconds\":1765529993,\"stale\":false,\"stale_reason\":null}],"
            "\"Notices\":[{\"id\":\"17.1\",\"serial\":\"ffff\",\"alert\":true,"
            "\"summary\":\"Radiation alert: ffff\",\"body\":\"0.75 at 1970-01-01 00:00 UTC\"}]}");
}

TEST(StatusJsonTest, AStaleReadingSaysWhy) {
  KeeperStatus status;
  status.last_poll = LastPollStatus{"no answer", -1, 1765544400};
  // 14400 s is past three hourly periods (10800 s), yet the reason given is the failed poll's, not
  // the dosimeter's.
  status.devices = {{"0123456789abcd", 180, 0.91, 1765530000, 60}};
  status.now = 1765544400;  // four hours later
  EXPECT_EQ(StatusJson(status),
            "{\"Unit\":null,\"AlertAbove\":null,\"AlertRise\":null,"
            "\"LastPoll\":{\"Outcome\":\"no answer\",\"Status\":-1,\"At\":1765544400},"
            "\"Devices\":[{\"serial\":\"0123456789abcd\",\"time\":1765530000,\"radiation\":0.91,"
            "\"period\":60,\"alert\":false,\"age_seconds\":14400,\"stale\":true,"
            "\"stale_reason\":\"the service is not answering\"}],\"Notices\":[]}");
}

TEST(StatusJsonTest, WithoutOptionsOrPollsEverythingIsNull) {
  // A default KeeperStatus has no options, no poll, and empty device and notice lists.
  EXPECT_EQ(StatusJson(KeeperStatus{}),
            R"({"Unit":null,"AlertAbove":null,"AlertRise":null,"LastPoll":null,"Devices":[],)"
            R"("Notices":[]})");
}

TEST(StatusJsonTest, AUnitNotInUtf8StillGivesJson) {
  KeeperStatus status;
  status.unit = "\xb5Sv/h";  // Latin-1 micro sign
  // Seventeen bytes: nine for {"Unit":", three for the replacement character's UTF-8, and five for
  // Sv/h".
  EXPECT_EQ(StatusJson(status).substr(0, 17), "{\"Unit\":\"\xef\xbf\xbdSv/h\"");
}

}  // namespace
}  // namespace keeper
