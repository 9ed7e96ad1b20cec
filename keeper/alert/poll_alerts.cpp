/*
 * Folds one serial's readings from one poll, taken in order, into the last event and a tally of
 * the episodes that both started and ended within the poll, with their highest reading; Notice
 * turns this into one message.
 */
#include "keeper/alert/poll_alerts.h"

#include "keeper/alert/alert_message.h"

namespace keeper {

void SerialPollAlerts::Add(const Reading& reading, const std::optional<AlertEvent>& event) {
  if (!event) {
    // Between events, the peak is tracked only for an episode that started in this poll.
    if (started_here_ && reading.radiation_value > peak_.radiation_value) peak_ = reading;
    return;
  }
  last_ = event;
  if (event->change == AlertChange::kStarted) {
    started_here_ = true;
    peak_ = reading;
    return;
  }
  if (!started_here_) return;  // began before this poll: its end is told as such
  started_here_ = false;
  // highest_ is unset until the first finished episode, which sets it outright. For example,
  // episodes peaking at 0.9 and then 0.7 leave passed_ at 2 and highest_ at 0.9.
  if (passed_ == 0 || peak_.radiation_value > highest_.radiation_value) highest_ = peak_;
  ++passed_;
}

std::optional<AlertNotice> SerialPollAlerts::Notice(const AlertThresholds& thresholds,
                                                    const std::string& unit,
                                                    PassedWhile when) const {
  if (!last_) return std::nullopt;
  AlertNotice notice = AlertMessage(*last_, thresholds, unit);
  if (passed_ > 0)
    notice.body += "\n" + PassedEpisodesLine(passed_, highest_, thresholds, unit, when);
  return notice;
}

}  // namespace keeper
