/*
 * Checks MetricsText, which renders per-serial summaries of kept readings, poll counters and an
 * optional context as text metric families, each with HELP and TYPE lines. The context holds a
 * unit and a per-serial alert state. The first test pins the whole output for two serials without
 * a context. Later tests use Family to cut out one family and check the unit in the HELP text, the
 * logging periods, the alert gauges and counters, and the escaping and UTF-8 repair of labels and
 * of the unit.
 */
#include "keeper/formats/metrics_text.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

TEST(MetricsTextTest, WritesTheExpositionFormat) {
  PollCounters counters;
  // Statuses come out as label values in the order given, -1 included.
  counters.polls_by_status = {{-1, 2}, {0, 5}};
  counters.store_failures = 1;
  const std::string text =
      MetricsText({{"0123456789abcd", 180, 0.12, 1396440000}, {"we\"ird", 1, 2.5, 7}}, counters);
  EXPECT_EQ(
      text,
      "# HELP dosimeter_radiation Radiation value of the newest kept reading.\n"
      "# TYPE dosimeter_radiation gauge\n"
      "dosimeter_radiation{serial=\"0123456789abcd\"} 0.12\n"
      "dosimeter_radiation{serial=\"we\\\"ird\"} 2.5\n"
      "# HELP dosimeter_reading_timestamp_seconds Device time of the newest kept reading, "
      "in seconds since 1970.\n"
      "# TYPE dosimeter_reading_timestamp_seconds gauge\n"
      "dosimeter_reading_timestamp_seconds{serial=\"0123456789abcd\"} 1396440000\n"
      "dosimeter_reading_timestamp_seconds{serial=\"we\\\"ird\"} 7\n"
      "# HELP dosimeter_readings_kept Readings kept in the database.\n"
      "# TYPE dosimeter_readings_kept gauge\n"
      "dosimeter_readings_kept{serial=\"0123456789abcd\"} 180\n"
      "dosimeter_readings_kept{serial=\"we\\\"ird\"} 1\n"
      "# HELP dosebridge_keeper_polls_total Polls of the service, by the status it "
      "answered (-1: no readout).\n"
      "# TYPE dosebridge_keeper_polls_total counter\n"
      "dosebridge_keeper_polls_total{status=\"-1\"} 2\n"
      "dosebridge_keeper_polls_total{status=\"0\"} 5\n"
      "# HELP dosebridge_keeper_store_failures_total Polls whose readings the database "
      "could not take.\n"
      "# TYPE dosebridge_keeper_store_failures_total counter\n"
      "dosebridge_keeper_store_failures_total 1\n"
      "# HELP dosimeter_logging_period_seconds Logging period of the newest kept reading.\n"
      "# TYPE dosimeter_logging_period_seconds gauge\n"
      "# HELP dosimeter_alert_active 1 while an alert episode is on (see --alert-above, "
      "--alert-rise), else 0.\n"
      "# TYPE dosimeter_alert_active gauge\n"
      "dosimeter_alert_active{serial=\"0123456789abcd\"} 0\n"
      "dosimeter_alert_active{serial=\"we\\\"ird\"} 0\n"
      "# HELP dosebridge_keeper_alerts_total Alert episodes started since the keeper started.\n"
      "# TYPE dosebridge_keeper_alerts_total counter\n"
      "dosebridge_keeper_alerts_total{serial=\"0123456789abcd\"} 0\n"
      "dosebridge_keeper_alerts_total{serial=\"we\\\"ird\"} 0\n");
}

// The lines after the HELP line of `name`, up to the next HELP.
std::string Family(const std::string& text, const std::string& name) {
  // The trailing space keeps a name that is a prefix of a longer family name from matching.
  const std::size_t at = text.find("# HELP " + name + " ");
  if (at == std::string::npos) return "";
  // Searching from at + 1 skips the family's own HELP. The last family runs to the end of the
  // text, and an absent one gives "".
  const std::size_t end = text.find("# HELP ", at + 1);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

TEST(MetricsTextTest, NamesTheUnitPeriodsAndAlerts) {
  MetricsContext context;
  context.unit = "\xce\xbcSv/h";
  // Each alert entry is {active, episodes started}.
  context.alerts["aa"] = {true, 3};
  context.alerts["gone"] = {false, 1};  // alerted before, nothing kept now
  // The fifth field is the logging period. 60 gives 3600 and 10 gives 600, so the sample is the
  // field times 60. cc, with -1, gets no period sample but still appears in both alert families
  // with 0. gone, which has no summary, gets its samples from its alert state alone.
  const std::string text =
      MetricsText({{"aa", 10, 0.5, 100, 60}, {"bb", 1, 0.1, 50, 10}, {"cc", 1, 0.1, 50, -1}},
                  PollCounters{}, context);
  EXPECT_NE(text.find("# HELP dosimeter_radiation Radiation value of the newest kept reading, in "
                      "\xce\xbcSv/h.\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(Family(text, "dosimeter_logging_period_seconds"),
            "# HELP dosimeter_logging_period_seconds Logging period of the newest kept reading.\n"
            "# TYPE dosimeter_logging_period_seconds gauge\n"
            "dosimeter_logging_period_seconds{serial=\"aa\"} 3600\n"
            "dosimeter_logging_period_seconds{serial=\"bb\"} 600\n");
  const std::string active = Family(text, "dosimeter_alert_active");
  EXPECT_NE(active.find("dosimeter_alert_active{serial=\"aa\"} 1\n"
                        "dosimeter_alert_active{serial=\"bb\"} 0\n"
                        "dosimeter_alert_active{serial=\"cc\"} 0\n"
                        "dosimeter_alert_active{serial=\"gone\"} 0\n"),
            std::string::npos)
      << active;
  const std::string total = Family(text, "dosebridge_keeper_alerts_total");
  EXPECT_NE(total.find("dosebridge_keeper_alerts_total{serial=\"aa\"} 3\n"
                       "dosebridge_keeper_alerts_total{serial=\"bb\"} 0\n"
                       "dosebridge_keeper_alerts_total{serial=\"cc\"} 0\n"
                       "dosebridge_keeper_alerts_total{serial=\"gone\"} 1\n"),
            std::string::npos)
      << total;
}

TEST(MetricsTextTest, AUnitCannotBreakTheHelpLine) {
  MetricsContext context;
  // The newline and backslash are written as \n and \\, so the unit cannot start a new output
  // line.
  context.unit = "a\nb\\c";
  const std::string text = MetricsText({}, PollCounters{}, context);
  EXPECT_NE(text.find("kept reading, in a\\nb\\\\c.\n# TYPE dosimeter_radiation gauge\n"),
            std::string::npos)
      << text;
}

struct LabelCase {
  std::string serial;
  std::string label;  // as the metrics text writes it between the quotes
};

// Serials another program wrote: whatever their bytes, the label is UTF-8
// (U+FFFD for each byte that is not part of a well-formed sequence) and escaped.
const LabelCase kLabelCases[] = {
    {"0123456789abcd", "0123456789abcd"},
    {"\xff", "\xEF\xBF\xBD"},
    {"ab\xC3", "ab\xEF\xBF\xBD"},                                              // cut short
    {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong "/"
    {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // a surrogate
    {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // past U+10FFFF
    {"\x80x", "\xEF\xBF\xBDx"},
    {"\xce\xbc \xe2\x82\xac \xf0\x9f\x98\x80", "\xce\xbc \xe2\x82\xac \xf0\x9f\x98\x80"},
    {"a\\b\"c\nd", "a\\\\b\\\"c\\nd"},
    {"\xff\"\n", "\xEF\xBF\xBD\\\"\\n"},
};

TEST(MetricsTextTest, LabelValuesAreEscapedUtf8) {
  for (const LabelCase& c : kLabelCases) {
    // Each serial is looked for in a whole sample line, with the newline before it, so the label
    // must sit exactly between the quotes. The last table case shows that bytes are replaced and
    // then escaped in one label.
    const std::string text = MetricsText({{c.serial, 1, 0.5, 7}}, PollCounters{});
    EXPECT_NE(text.find("\ndosimeter_radiation{serial=\"" + c.label + "\"} 0.5\n"),
              std::string::npos)
        << text;
  }
}

TEST(MetricsTextTest, AUnitThatIsNotUtf8IsReplacedInTheHelpLine) {
  MetricsContext context;
  context.unit = "\xb5Sv/h";  // Latin-1
  const std::string text = MetricsText({}, PollCounters{}, context);
  // The single invalid byte becomes one replacement sequence, and the rest of the unit is kept.
  EXPECT_NE(text.find("kept reading, in \xEF\xBF\xBDSv/h.\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace keeper
