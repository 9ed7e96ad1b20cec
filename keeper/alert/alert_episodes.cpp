#include "keeper/alert/alert_episodes.h"

namespace keeper {

bool CrossesThreshold(const AlertThresholds& thresholds, double value,
                      std::optional<double> day_mean) {
  if (thresholds.above && value > *thresholds.above) return true;
  return thresholds.rise && day_mean && value > *thresholds.rise * *day_mean;
}

std::optional<AlertEvent> AlertEpisodes::Feed(const Reading& reading,
                                              std::optional<double> day_mean) {
  AlertState& state = states_[reading.serial];
  const bool crosses = CrossesThreshold(thresholds_, reading.radiation_value, day_mean);
  if (crosses == state.active) return std::nullopt;
  state.active = crosses;
  if (crosses) ++state.started;
  return AlertEvent{crosses ? AlertChange::kStarted : AlertChange::kEnded, reading, day_mean};
}

void AlertEpisodes::Resume(const std::string& serial, double newest_value,
                           std::optional<double> day_mean) {
  states_[serial].active = CrossesThreshold(thresholds_, newest_value, day_mean);
}

}  // namespace keeper
