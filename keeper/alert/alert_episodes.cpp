#include "keeper/alert/alert_episodes.h"

namespace keeper {

namespace {

// Above a threshold moved by `margin`; the rise's margin is on the factor.
bool Past(const AlertThresholds& thresholds, double margin, double value,
          std::optional<double> day_mean) {
  if (thresholds.above && value > *thresholds.above + margin) return true;
  // value / mean > factor, written so that a mean of 0 needs no division.
  return thresholds.rise && day_mean && value > (*thresholds.rise + margin) * *day_mean;
}

}  // namespace

bool StartsEpisode(const AlertThresholds& thresholds, double value,
                   std::optional<double> day_mean) {
  return Past(thresholds, thresholds.hysteresis, value, day_mean);
}

bool KeepsEpisode(const AlertThresholds& thresholds, double value, std::optional<double> day_mean) {
  return Past(thresholds, -thresholds.hysteresis, value, day_mean);
}

std::optional<AlertEvent> AlertEpisodes::Feed(const Reading& reading,
                                              std::optional<double> day_mean) {
  AlertState& state = states_[reading.serial];
  const double value = reading.radiation_value;
  const bool on = state.active ? KeepsEpisode(thresholds_, value, day_mean)
                               : StartsEpisode(thresholds_, value, day_mean);
  if (on == state.active) return std::nullopt;
  state.active = on;
  if (on) ++state.started;
  return AlertEvent{on ? AlertChange::kStarted : AlertChange::kEnded, reading, day_mean};
}

void AlertEpisodes::Resume(const std::string& serial, double newest_value,
                           std::optional<double> day_mean) {
  // Whether the stopped keeper had it on inside the band is not known: rather
  // a second start than a missed one.
  states_[serial].active = StartsEpisode(thresholds_, newest_value, day_mean);
}

}  // namespace keeper
