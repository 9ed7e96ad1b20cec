// The words of an alert's start and end, for the log and the notifications.
#pragma once

#include <string>

#include "keeper/alert/alert_episodes.h"
#include "keeper/alert/alert_notifier.h"

namespace keeper {

// `unit` empty: the numbers go without one.
AlertNotice AlertMessage(const AlertEvent& event, const AlertThresholds& thresholds,
                         const std::string& unit);

// When the episodes of a summary came and went: before this keeper's first
// poll, or between two of its polls.
enum class PassedWhile { kKeeperAway, kSinceLastPoll };

// Episodes that came and went between two looks, e.g. "While the keeper was
// away: 3 episodes above 0.5 μSv/h, the highest 0.91 μSv/h at 2025-12-12 03:10 UTC."
std::string PassedEpisodesLine(int episodes, const Reading& highest,
                               const AlertThresholds& thresholds, const std::string& unit,
                               PassedWhile when);

}  // namespace keeper
