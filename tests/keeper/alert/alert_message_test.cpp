/*
 * Checks the text of alert notices. AlertMessage builds a summary and a body from a change, its
 * reading, the mean before it and the thresholds. PassedEpisodesLine sums up episodes that came
 * and went between polls. The cases pin the exact wording.
 */
#include "keeper/alert/alert_message.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

// 2025-12-12 09:00:00 UTC
const Reading kHigh{"0123456789abcd", 5, 1765530000, "0.75", 0.75, 60};

// The 0.75 reading passes both the level 0.5 and 3 times the mean 0.1, and the body names the
// level, with the unit after each number.
TEST(AlertMessageTest, AStartAboveTheLevelNamesIt) {
  const AlertNotice notice =
      AlertMessage({AlertChange::kStarted, kHigh, 0.1}, {0.5, 3}, "\xce\xbcSv/h");
  EXPECT_TRUE(notice.started);
  EXPECT_EQ(notice.summary, "Radiation alert: 0123456789abcd");
  EXPECT_EQ(notice.body, "0.75 \xce\xbcSv/h at 2025-12-12 09:00 UTC, above 0.5 \xce\xbcSv/h");
}

// 0.75 is below the level 1.0 but above 3 × 0.125 = 0.375, so the body names the rise and the
// mean. The empty unit leaves no unit text after the numbers.
TEST(AlertMessageTest, AStartByTheRiseNamesTheMean) {
  const AlertNotice notice = AlertMessage({AlertChange::kStarted, kHigh, 0.125}, {1.0, 3}, "");
  EXPECT_EQ(notice.body,
            "0.75 at 2025-12-12 09:00 UTC, above 3 times the mean of the 24 hours before (0.125)");
}

TEST(AlertMessageTest, AnEndSaysItIsOver) {
  // An end needs no mean and no rise; its body gives the reading that ended the episode.
  const AlertNotice notice = AlertMessage({AlertChange::kEnded, kHigh, {}}, {1.0, {}}, "mR/h");
  EXPECT_FALSE(notice.started);
  EXPECT_EQ(notice.summary, "Radiation alert over: 0123456789abcd");
  EXPECT_EQ(notice.body, "0.75 mR/h at 2025-12-12 09:00 UTC, back below the alert threshold");
}

TEST(PassedEpisodesLineTest, NamesTheRiseWhenItIsAThreshold) {
  const Reading highest{"a", 1, 1765530000, "0.91", 0.91, 60};
  // With no level set, only the rise is named. With both set, they are joined by "or", and a count
  // of 1 reads "episode".
  EXPECT_EQ(PassedEpisodesLine(2, highest, {std::nullopt, 3}, "", PassedWhile::kKeeperAway),
            "While the keeper was away: 2 episodes above 3 times the 24-hour mean, the highest "
            "0.91 at 2025-12-12 09:00 UTC.");
  EXPECT_EQ(PassedEpisodesLine(1, highest, {0.5, 3}, "\xce\xbcSv/h", PassedWhile::kSinceLastPoll),
            "Since the last poll: 1 episode above 0.5 \xce\xbcSv/h or 3 times the 24-hour "
            "mean, the highest 0.91 \xce\xbcSv/h at 2025-12-12 09:00 UTC.");
}

}  // namespace
}  // namespace keeper
