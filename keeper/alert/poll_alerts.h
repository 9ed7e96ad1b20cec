// What one poll's new readings did to one serial's alerts, told in one
// notice: a first poll of an old log must not flood the desktop.
#pragma once

#include <optional>
#include <string>

#include "keeper/alert/alert_episodes.h"
#include "keeper/alert/alert_message.h"
#include "keeper/alert/alert_notifier.h"

namespace keeper {

class SerialPollAlerts {
 public:
  // Each new reading of the serial, oldest first, with the event it caused
  // (none: neither a start nor an end).
  void Add(const Reading& reading, const std::optional<AlertEvent>& event);
  // The poll's last start or end, with the episodes that started and ended
  // within the poll summed up; none when nothing started or ended.
  std::optional<AlertNotice> Notice(const AlertThresholds& thresholds, const std::string& unit,
                                    PassedWhile when) const;

 private:
  std::optional<AlertEvent> last_;
  bool started_here_ = false;  // the episode on now started within the poll
  Reading peak_;               // that episode's highest reading so far
  int passed_ = 0;             // episodes that started and ended within the poll
  Reading highest_;            // the highest reading of those
};

}  // namespace keeper
