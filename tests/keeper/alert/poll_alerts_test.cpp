#include "keeper/alert/poll_alerts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keeper {
namespace {

struct PollCase {
  const char* name;
  bool on_before;              // an episode was on before the poll
  std::vector<double> values;  // the poll's new readings, hourly from 09:00 UTC
  const char* summary;         // "": no notice
  const char* body;
};

const PollCase kCases[] = {
    {"nothing_started_or_ended", false, {0.1, 0.2, 0.3}, "", ""},
    {"an_episode_on_that_began_before_goes_on", true, {0.7, 0.9}, "", ""},
    {"one_start",
     false,
     {0.1, 0.7, 0.9},
     "Radiation alert: a",
     "0.7 mR/h at 2025-12-12 10:00 UTC, above 0.5 mR/h"},
    {"the_end_of_an_episode_from_before",
     true,
     {0.9, 0.2, 0.1},
     "Radiation alert over: a",
     "0.2 mR/h at 2025-12-12 10:00 UTC, back below the alert threshold"},
    // Two came and went; the third is on at the newest reading. The highest is
    // a reading inside an episode, not one that ended it, nor the one still on.
    {"episodes_passed_and_one_on",
     false,
     {0.6, 0.8, 0.1, 0.7, 0.2, 0.95},
     "Radiation alert: a",
     "0.95 mR/h at 2025-12-12 14:00 UTC, above 0.5 mR/h\n"
     "While the keeper was away: 2 episodes above 0.5 mR/h, the highest 0.8 mR/h at "
     "2025-12-12 10:00 UTC."},
    {"episodes_passed_and_none_on",
     false,
     {0.6, 0.1, 0.7, 0.2, 0.55, 0.3},
     "Radiation alert over: a",
     "0.3 mR/h at 2025-12-12 14:00 UTC, back below the alert threshold\n"
     "While the keeper was away: 3 episodes above 0.5 mR/h, the highest 0.7 mR/h at "
     "2025-12-12 11:00 UTC."},
    // The end of the one from before is no episode of this poll.
    {"an_end_from_before_then_one_passed",
     true,
     {0.9, 0.2, 0.6, 0.4},
     "Radiation alert over: a",
     "0.4 mR/h at 2025-12-12 12:00 UTC, back below the alert threshold\n"
     "While the keeper was away: 1 episode above 0.5 mR/h, the highest 0.6 mR/h at "
     "2025-12-12 11:00 UTC."},
};

void PrintTo(const PollCase& c, std::ostream* out) {
  *out << c.name;
}

class SerialPollAlertsTest : public testing::TestWithParam<PollCase> {};

TEST_P(SerialPollAlertsTest, OneNoticeTellsThePoll) {
  const PollCase& c = GetParam();
  const AlertThresholds thresholds{0.5, std::nullopt};
  AlertEpisodes episodes(thresholds);
  if (c.on_before) episodes.Resume("a", 0.9, std::nullopt);
  SerialPollAlerts alerts;
  const std::int64_t nine = 1765530000;  // 2025-12-12 09:00 UTC
  for (std::size_t i = 0; i < c.values.size(); ++i) {
    const Reading reading{"a",
                          static_cast<std::int64_t>(i),
                          nine + 3600 * static_cast<std::int64_t>(i),
                          "",
                          c.values[i],
                          60};
    alerts.Add(reading, episodes.Feed(reading, std::nullopt));
  }
  const std::optional<AlertNotice> notice =
      alerts.Notice(thresholds, "mR/h", PassedWhile::kKeeperAway);
  if (std::string(c.summary).empty()) {
    EXPECT_FALSE(notice) << notice->body;
    return;
  }
  ASSERT_TRUE(notice);
  EXPECT_EQ(notice->serial, "a");
  EXPECT_EQ(notice->summary, c.summary);
  EXPECT_EQ(notice->body, c.body);
}

INSTANTIATE_TEST_SUITE_P(Cases, SerialPollAlertsTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace keeper
