// When an alert starts and ends: the pure rule, apart from the store and the
// ways of telling people.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "keeper/store/reading.h"

namespace keeper {

// The rise is measured against the mean of this long before a reading.
inline constexpr std::int64_t kRiseWindowSeconds = 24 * 60 * 60;

struct AlertThresholds {
  std::optional<double> above;  // a reading above this value
  std::optional<double> rise;   // a reading above this factor × the mean before it
  // An episode starts above threshold + hysteresis and ends at or below
  // threshold − hysteresis; for the rise, on the factor.
  double hysteresis = 0;
  bool Any() const { return above || rise; }
};

// Whether a reading of `value` starts an episode (above a threshold plus the
// hysteresis). `day_mean`: the mean of the serial's readings in the window
// before it; none, no rise can be told.
bool StartsEpisode(const AlertThresholds& thresholds, double value, std::optional<double> day_mean);
// Whether a reading of `value` keeps an episode on (above a threshold minus
// the hysteresis).
bool KeepsEpisode(const AlertThresholds& thresholds, double value, std::optional<double> day_mean);

enum class AlertChange { kStarted, kEnded };

struct AlertEvent {
  AlertChange change = AlertChange::kStarted;
  Reading reading;  // the reading that started or ended the episode
  std::optional<double> day_mean;
};

struct AlertState {
  bool active = false;
  std::uint64_t started = 0;  // episodes so far
};

// One episode per serial at a time: it starts with the first new reading that
// starts one and ends with the first that no longer keeps it.
class AlertEpisodes {
 public:
  explicit AlertEpisodes(AlertThresholds thresholds) : thresholds_(thresholds) {}
  // Feeds the serial's next new reading (oldest first); an event when it
  // starts or ends an episode.
  std::optional<AlertEvent> Feed(const Reading& reading, std::optional<double> day_mean);
  // Takes up where a keeper that stopped left off: an episode that was on
  // when it stopped goes on, without a second start.
  void Resume(const std::string& serial, double newest_value, std::optional<double> day_mean);
  const std::map<std::string, AlertState>& states() const { return states_; }
  const AlertThresholds& thresholds() const { return thresholds_; }

 private:
  AlertThresholds thresholds_;
  std::map<std::string, AlertState> states_;
};

}  // namespace keeper
