// Watches each poll's new readings for alerts: each start and end gets its log
// line, and each serial at most one notice per poll, which goes to the
// notifiers and stays posted for GET /api/status.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "keeper/alert/alert_episodes.h"
#include "keeper/alert/alert_notifier.h"
#include "keeper/alert/notice_board.h"
#include "keeper/poll/poller.h"
#include "keeper/store/reading_store.h"

namespace keeper {

class AlertMonitor : public PollListener {
 public:
  // `notifiers` are told in order; the log line is written first, always.
  // Episodes on at the newest kept readings go on (see AlertEpisodes::Resume).
  AlertMonitor(AlertThresholds thresholds, std::string db_path, std::string unit,
               std::vector<AlertNotifier*> notifiers);

  void OnPoll(const PollResult& result) override;  // on the poll thread

  // From any thread.
  bool Active(const std::string& serial) const;
  std::map<std::string, AlertState> States() const;
  // Each serial's newest notice, oldest first.
  std::vector<PostedNotice> Notices() const { return board_.Newest(); }
  const AlertThresholds& thresholds() const { return thresholds_; }

 private:
  std::optional<double> DayMeanBefore(const std::string& serial, std::int64_t time);
  void ResumeFromStore();

  const AlertThresholds thresholds_;
  const std::string db_path_;
  const std::string unit_;
  std::vector<AlertNotifier*> notifiers_;
  NoticeBoard board_{RunFromClock()};
  std::optional<ReadingStore>
      store_;  // for the day's mean: the constructor's, then the poll thread's

  bool polled_before_ = false;  // the poll thread's only
  mutable std::mutex mutex_;
  AlertEpisodes episodes_;
};

}  // namespace keeper
