/*
 * Each case feeds one AlertEpisodes a sequence of readings and checks, reading by reading, whether
 * an episode starts, ends or neither. It also checks the per-serial start count that states()
 * keeps. The cases give thresholds as an absolute level, a factor on the previous day's mean and a
 * hysteresis width, matching their own comments. The Resume tests seed state for serials and check
 * which ones come back active. A later Feed then continues the episode without a second start.
 */
#include "keeper/alert/alert_episodes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace keeper {
namespace {

// One reading to feed: serial, value, optional mean of the day before, and the event it must
// produce.
struct Fed {
  std::string serial;
  double value;
  std::optional<double> day_mean;
  const char* expected;  // "start", "end" or "" (no event)
};

struct EpisodesCase {
  const char* name;
  AlertThresholds thresholds;
  std::vector<Fed> readings;
};

const EpisodesCase kCases[] = {
    {"one_episode_from_first_crossing_to_first_back",
     {0.5, std::nullopt},
     {{"a", 0.1, {}, ""},
      {"a", 0.6, {}, "start"},
      {"a", 0.9, {}, ""},
      {"a", 0.7, {}, ""},
      {"a", 0.4, {}, "end"},
      {"a", 0.3, {}, ""},
      {"a", 0.51, {}, "start"}}},
    // Equal to the threshold is not above it.
    {"at_the_threshold_is_not_above", {0.5, std::nullopt}, {{"a", 0.5, {}, ""}}},
    {"at_the_threshold_ends",
     {0.5, std::nullopt},
     {{"a", 0.8, {}, "start"}, {"a", 0.5, {}, "end"}}},
    {"rise_against_the_day_mean",
     {std::nullopt, 3},
     {{"a", 0.3, 0.1, ""},
      {"a", 0.31, 0.1, "start"},
      {"a", 0.7, 0.2, ""},
      {"a", 0.65, 0.21, ""},
      {"a", 0.59, 0.2, "end"}}},
    // Without readings in the day before, there is nothing to rise from.
    {"rise_needs_a_mean", {std::nullopt, 3}, {{"a", 100, std::nullopt, ""}}},
    {"rise_from_zero", {std::nullopt, 3}, {{"a", 0.01, 0.0, "start"}, {"a", 0.0, 0.0, "end"}}},
    // Either threshold keeps the episode on: one start, one end.
    {"both_thresholds_one_episode",
     {1.0, 2},
     {{"a", 0.5, 0.2, "start"}, {"a", 1.5, 0.9, ""}, {"a", 1.2, 1.3, ""}, {"a", 0.9, 0.6, "end"}}},
    {"serials_are_apart",
     {0.5, std::nullopt},
     {{"a", 0.9, {}, "start"},
      {"b", 0.1, {}, ""},
      {"b", 0.8, {}, "start"},
      {"a", 0.2, {}, "end"},
      {"b", 0.9, {}, ""},
      {"b", 0.4, {}, "end"}}},
    {"no_thresholds_never_alert", {}, {{"a", 1e9, 1.0, ""}}},
    // Hysteresis 0.25 around 0.5: starts above 0.75, ends at or below 0.25.
    {"hysteresis_starts_only_above_the_upper_edge",
     {0.5, std::nullopt, 0.25},
     {{"a", 0.6, {}, ""}, {"a", 0.75, {}, ""}, {"a", 0.76, {}, "start"}}},
    {"hysteresis_keeps_the_episode_on_down_to_the_lower_edge",
     {0.5, std::nullopt, 0.25},
     {{"a", 0.8, {}, "start"},
      {"a", 0.5, {}, ""},
      {"a", 0.26, {}, ""},
      {"a", 0.7, {}, ""},
      {"a", 0.25, {}, "end"},
      {"a", 0.75, {}, ""},
      {"a", 0.5, {}, ""},
      {"a", 1.0, {}, "start"}}},
    // On the factor: 3 ± 0.5 times the mean 0.25, i.e. above 0.875, at or below 0.625.
    {"hysteresis_on_the_rise_factor",
     {std::nullopt, 3, 0.5},
     {{"a", 0.875, 0.25, ""},
      {"a", 0.88, 0.25, "start"},
      {"a", 0.7, 0.25, ""},
      {"a", 0.625, 0.25, "end"},
      {"a", 0.8, 0.25, ""}}},
    {"hysteresis_zero_is_the_threshold_itself",
     {0.5, std::nullopt, 0},
     {{"a", 0.5, {}, ""}, {"a", 0.51, {}, "start"}, {"a", 0.5, {}, "end"}}},
};

void PrintTo(const EpisodesCase& c, std::ostream* out) {
  *out << c.name;
}

class AlertEpisodesTest : public testing::TestWithParam<EpisodesCase> {};

TEST_P(AlertEpisodesTest, StartsAndEndsOncePerEpisode) {
  const EpisodesCase& c = GetParam();
  AlertEpisodes episodes(c.thresholds);
  // Time grows by an hour before each reading, so an event's reading time identifies the reading
  // that caused it.
  std::int64_t time = 1765530000;
  std::map<std::string, std::uint64_t> starts;
  for (std::size_t i = 0; i < c.readings.size(); ++i) {
    const Fed& fed = c.readings[i];
    Reading reading{fed.serial, static_cast<std::int64_t>(i), time += 3600, "", fed.value, 60};
    const std::optional<AlertEvent> event = episodes.Feed(reading, fed.day_mean);
    // No event gives "", matching the table's empty expectation.
    const std::string got = !event ? "" : event->change == AlertChange::kStarted ? "start" : "end";
    EXPECT_EQ(got, fed.expected) << "reading " << i;
    if (event) {
      EXPECT_EQ(event->reading.time, time);
      EXPECT_EQ(event->reading.serial, fed.serial);
    }
    if (got == "start") ++starts[fed.serial];
    // Every serial fed must have a state, even one that never alerted, such as "b" at 0.1 in
    // serials_are_apart.
    const auto state = episodes.states().find(fed.serial);
    ASSERT_NE(state, episodes.states().end());
    // started counts only the starts seen for that serial, so it stays put on ends and on quiet
    // readings.
    EXPECT_EQ(state->second.started, starts[fed.serial]) << "reading " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, AlertEpisodesTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AlertEpisodesResumeTest, AnEpisodeOnGoesOnWithoutASecondStart) {
  // Trace with level 0.5 and factor 3. "on" is 0.9, above 0.5. "risen" is 0.4, below 0.5 but above
  // 3 × 0.1 = 0.3. "off" is 0.4, at neither 0.5 nor 3 × 0.2 = 0.6.
  AlertEpisodes episodes({0.5, 3});
  episodes.Resume("on", 0.9, 0.2);
  episodes.Resume("risen", 0.4, 0.1);
  episodes.Resume("off", 0.4, 0.2);
  EXPECT_TRUE(episodes.states().at("on").active);
  EXPECT_TRUE(episodes.states().at("risen").active);
  EXPECT_FALSE(episodes.states().at("off").active);
  const Reading high{"on", 1, 1765530000, "0.8", 0.8, 60};
  // "on" is already active, so a high reading raises no new start.
  EXPECT_FALSE(episodes.Feed(high, 0.3));
  const Reading low{"on", 2, 1765533600, "0.1", 0.1, 60};
  const auto event = episodes.Feed(low, 0.3);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->change, AlertChange::kEnded);
  // The resumed episode was never counted as a start, so the count stays 0 even after it ends.
  EXPECT_EQ(episodes.states().at("on").started, 0u);
}

// Inside the hysteresis band the stopped keeper's state is unknown: an
// episode goes on only from a reading that would have started one.
TEST(AlertEpisodesResumeTest, WithHysteresisOnlyAReadingAboveTheUpperEdgeGoesOn) {
  // The band runs from 0.25 to 0.75. 0.7 lies inside it and stays inactive. 0.8 is above the upper
  // edge and goes on.
  AlertEpisodes episodes({0.5, std::nullopt, 0.25});
  episodes.Resume("band", 0.7, std::nullopt);
  episodes.Resume("above", 0.8, std::nullopt);
  EXPECT_FALSE(episodes.states().at("band").active);
  EXPECT_TRUE(episodes.states().at("above").active);
}

}  // namespace
}  // namespace keeper
