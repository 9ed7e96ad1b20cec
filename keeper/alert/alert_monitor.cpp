/*
 * Turns each poll's fresh readings into alert starts and ends through AlertEpisodes and writes a
 * log line for each one. It then folds each serial's readings into one SerialPollAlerts, so each
 * serial gets at most one notice per poll; that notice goes to the board first and then to each
 * notifier in order. The constructor resumes the episodes that are on at the store's newest
 * readings. Only episodes_ is shared with other threads, so every use of it takes mutex_, while
 * store_ and polled_before_ are used only by the constructor and then by the poll thread.
 */
#include "keeper/alert/alert_monitor.h"

#include <cstdio>

#include "keeper/alert/alert_message.h"
#include "keeper/alert/poll_alerts.h"
#include "keeper/base/log_line.h"

namespace keeper {

AlertMonitor::AlertMonitor(AlertThresholds thresholds, std::string db_path, std::string unit,
                           std::vector<AlertNotifier*> notifiers)
    : thresholds_(thresholds),
      db_path_(std::move(db_path)),
      unit_(std::move(unit)),
      notifiers_(std::move(notifiers)),
      episodes_(thresholds) {
  // The body runs after every member is built, episodes_ included, so the resumed episodes land in
  // a ready AlertEpisodes.
  ResumeFromStore();
}

void AlertMonitor::ResumeFromStore() {
  // With no threshold set, nothing can start, so the store is never opened.
  if (!thresholds_.Any()) return;
  std::vector<SerialSummary> summaries;
  try {
    summaries = ReadingStore::OpenForReading(db_path_).Summaries();
  } catch (const std::exception&) {
    return;  // nothing kept yet, or not readable now: no episode to go on with
  }
  for (const SerialSummary& s : summaries) {
    // The store is read outside the lock, so a slow read never holds up Active or States.
    const std::optional<double> day_mean =
        thresholds_.rise ? DayMeanBefore(s.serial, s.newest_time) : std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    episodes_.Resume(s.serial, s.newest_radiation, day_mean);
  }
}

void AlertMonitor::OnPoll(const PollResult& result) {
  if (!thresholds_.Any()) return;
  // A std::map, so the notices go out in serial order.
  std::map<std::string, SerialPollAlerts> told;  // each serial's notice of this poll
  for (const Reading& reading : result.fresh) {
    const std::optional<double> day_mean =
        thresholds_.rise ? DayMeanBefore(reading.serial, reading.time) : std::nullopt;
    std::optional<AlertEvent> event;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Only the feeding takes the lock; the tally and the log line are written outside it.
      event = episodes_.Feed(reading, day_mean);
    }
    told[reading.serial].Add(reading, event);
    if (!event) continue;
    const AlertNotice line = AlertMessage(*event, thresholds_, unit_);
    LogLine(line.summary + ": " + line.body);  // with the serial and --unit
  }
  std::fflush(stderr);
  for (const auto& [serial, alerts] : told) {
    const std::optional<AlertNotice> notice =
        alerts.Notice(thresholds_, unit_,
                      polled_before_ ? PassedWhile::kSinceLastPoll : PassedWhile::kKeeperAway);
    if (!notice) continue;
    board_.Notify(*notice);
    for (AlertNotifier* notifier : notifiers_) notifier->Notify(*notice);
  }
  // Until a poll has read the service, what came before was while we were away.
  if (result.outcome == PollOutcome::kOk) polled_before_ = true;
}

std::optional<double> AlertMonitor::DayMeanBefore(const std::string& serial, std::int64_t time) {
  try {
    // The store is opened on first use and kept; a failure resets it so the next call opens it
    // afresh.
    if (!store_) store_.emplace(ReadingStore::OpenForReading(db_path_));
    // The mean covers the kRiseWindowSeconds that come before the reading's own time.
    return store_->MeanRadiation(serial, time - kRiseWindowSeconds, time);
  } catch (const std::exception&) {
    // No mean now: only the level can start an alert; the next poll tries again.
    store_.reset();
    return std::nullopt;
  }
}

bool AlertMonitor::Active(const std::string& serial) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto& states = episodes_.states();
  const auto found = states.find(serial);
  // A serial with no state counts as not active.
  return found != states.end() && found->second.active;
}

std::map<std::string, AlertState> AlertMonitor::States() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy made under the lock, so the caller reads it without the lock.
  return episodes_.states();
}

}  // namespace keeper
