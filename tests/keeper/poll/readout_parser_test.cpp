/*
 * Checks ParseReadout against bodies wrapped the way the service writes them, a JSON object inside
 * "k(" and ");". One test reads a full two-point readout field by field. A parameterized suite
 * feeds documents with a nonzero status and no points, and expects the status and serial with an
 * empty list of readings. A second suite feeds bodies with one fault each and expects no readout
 * at all, so a poll never yields part of a document.
 */
#include "keeper/poll/readout_parser.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

// The service's readout of two points, byte for byte as it writes it.
constexpr char kTwoPoints[] = R"(k({
    "DeviceInfo":
    {
        "Model": "1212",
        "SerialNumber": "0123456789abcd"
    },
    "RadiationPoints":
    [
        {
            "id": "1",
            "time": "1396440000",
            "radiation": "0.12",
            "period": "60"
        },
        {
            "id": "-1",
            "time": "4294967295",
            "radiation": "1.000000000000001",
            "period": "-1"
        }
    ],
    "Status": "0"
}
);)";

// The second point holds edge values: a negative id and period, a time of 4294967295 that is past
// the signed 32-bit range, and a radiation text with sixteen significant digits.
TEST(ReadoutParserTest, ReadsEveryPointWithItsTextsUnchanged) {
  const auto readout = ParseReadout(kTwoPoints);
  ASSERT_TRUE(readout);
  EXPECT_EQ(readout->status, 0);
  EXPECT_EQ(readout->serial, "0123456789abcd");
  EXPECT_EQ(readout->model, "1212");
  ASSERT_EQ(readout->readings.size(), 2u);
  const Reading& first = readout->readings[0];
  // Each reading carries the serial copied from DeviceInfo, not only the readout as a whole.
  EXPECT_EQ(first.serial, "0123456789abcd");
  EXPECT_EQ(first.id, 1);
  EXPECT_EQ(first.time, 1396440000);
  // Radiation is compared as the exact text, so passing it through a double and printing it again
  // would not match; only radiation_value is the parsed number.
  EXPECT_EQ(first.radiation, "0.12");
  EXPECT_DOUBLE_EQ(first.radiation_value, 0.12);
  EXPECT_EQ(first.period, 60);
  const Reading& second = readout->readings[1];
  EXPECT_EQ(second.id, -1);
  EXPECT_EQ(second.time, 4294967295LL);
  // Were this text rounded through a double, "1.000000000000001" could come back in another form,
  // so the text must be kept as sent.
  EXPECT_EQ(second.radiation, "1.000000000000001");
  EXPECT_EQ(second.period, -1);
}

// An empty serial marks a document with no DeviceInfo; status is the number the document's Status
// text must parse to.
struct StatusCase {
  const char* name;
  const char* body;
  int status;
  const char* serial;
};

// Documents without points: what the service sends when the device fails.
const StatusCase kStatusCases[] = {
    {"empty_log",
     "k({\n    \"DeviceInfo\":\n    {\n        \"Model\": \"1212\",\n"
     "        \"SerialNumber\": \"0123456789abcd\"\n    },\n    \"Status\": \"3\"\n}\n);",
     3, "0123456789abcd"},
    {"no_device", "k({\n    \"Status\": \"6\"\n}\n);", 6, ""},
    {"read_failed_after_identify",
     "k({\"DeviceInfo\":{\"Model\":\"1212\",\"SerialNumber\":\"ab\"},\"Status\":\"5\"});", 5, "ab"},
    {"trailing_line_feed", "k({\"Status\":\"6\"});\n", 6, ""},
};

class ReadoutStatusTest : public testing::TestWithParam<StatusCase> {};

// A nonzero status parses even without RadiationPoints, and even without DeviceInfo as in
// no_device, where the serial comes out empty. A line feed after the closing ";" is still
// accepted.
TEST_P(ReadoutStatusTest, GivesTheStatusAndNoReadings) {
  const auto readout = ParseReadout(GetParam().body);
  ASSERT_TRUE(readout);
  EXPECT_EQ(readout->status, GetParam().status);
  EXPECT_EQ(readout->serial, GetParam().serial);
  EXPECT_TRUE(readout->readings.empty());
}

// The case name becomes the test name, so each name must be unique and use only letters, digits
// and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Cases, ReadoutStatusTest, testing::ValuesIn(kStatusCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A point that is fine, for building bodies around one bad part.
#define GOOD_POINT R"({"id":"1","time":"100","radiation":"0.1","period":"60"})"
// INFO is a bare member with no braces, so adjacent string literals can splice it and GOOD_POINT
// into a body and leave a single part wrong in each malformed case.
#define INFO R"("DeviceInfo":{"Model":"1212","SerialNumber":"0123456789abcd"})"

struct MalformedCase {
  const char* name;
  const char* body;
};

// Each is a failed poll as a whole: no partial readout comes out of it.
const MalformedCase kMalformed[] = {
    {"empty", ""},
    {"html_error_page", "<html><body>502 Bad Gateway</body></html>"},
    {"other_callback", "f({\"Status\":\"0\"});"},
    {"no_closing_parenthesis", "k({\"Status\":\"6\"};"},
    {"no_semicolon", "k({\"Status\":\"6\"})"},
    {"not_json", "k(Status: 0);"},
    {"truncated_json", "k({\"DeviceInfo\":{\"Model\":\"1212\",);"},
    {"array_root", "k([1,2]);"},
    {"no_status", "k({" INFO ",\"RadiationPoints\":[" GOOD_POINT "]});"},
    {"status_as_number", "k({\"Status\":0});"},
    {"status_not_integer", "k({\"Status\":\"ok\"});"},
    {"status_negative", "k({\"Status\":\"-1\"});"},
    {"ok_without_device_info", "k({\"RadiationPoints\":[" GOOD_POINT "],\"Status\":\"0\"});"},
    {"ok_without_points", "k({" INFO ",\"Status\":\"0\"});"},
    {"points_not_a_list", "k({" INFO ",\"RadiationPoints\":{},\"Status\":\"0\"});"},
    {"serial_not_text",
     "k({\"DeviceInfo\":{\"SerialNumber\":12},\"RadiationPoints\":[],\"Status\":\"0\"});"},
    {"serial_empty",
     "k({\"DeviceInfo\":{\"SerialNumber\":\"\"},\"RadiationPoints\":[],\"Status\":\"0\"});"},
    {"device_info_not_object", "k({\"DeviceInfo\":\"x\",\"Status\":\"6\"});"},
    {"point_not_object", "k({" INFO ",\"RadiationPoints\":[" GOOD_POINT ",3],\"Status\":\"0\"});"},
    {"point_without_time",
     "k({" INFO ",\"RadiationPoints\":[" GOOD_POINT
     ",{\"id\":\"2\",\"radiation\":\"0.1\",\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"id_as_number",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":2,\"time\":\"100\",\"radiation\":\"0.1\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"time_not_a_number",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"soon\",\"radiation\":\"0.1\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"time_negative",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"-5\",\"radiation\":\"0.1\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"time_with_leading_zero",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"0100\",\"radiation\":\"0.1\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"radiation_not_a_number",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"100\",\"radiation\":\"high\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"radiation_infinite",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"100\",\"radiation\":\"inf\","
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"radiation_as_number",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"100\",\"radiation\":0.1,"
     "\"period\":\"60\"}],\"Status\":\"0\"});"},
    {"period_empty",
     "k({" INFO ",\"RadiationPoints\":[{\"id\":\"2\",\"time\":\"100\",\"radiation\":\"0.1\","
     "\"period\":\"\"}],\"Status\":\"0\"});"},
};

class ReadoutMalformedTest : public testing::TestWithParam<MalformedCase> {};

// Faults covered are the wrapper (another callback, no ")" or ";"), the JSON itself, a Status that
// is missing, a JSON number or not a whole non-negative number, status 0 without DeviceInfo or
// without a RadiationPoints list, and point fields that are not texts of plain numbers. Leading
// zeros, "inf" and empty texts are included. Compare empty_log: a missing point list is refused
// only when the status is 0.
TEST_P(ReadoutMalformedTest, IsNotAReadout) {
  EXPECT_FALSE(ParseReadout(GetParam().body));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadoutMalformedTest, testing::ValuesIn(kMalformed),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keeper
