// The newest alert notice of each serial, each with an id of its own, for
// whoever shows notifications itself: the Windows tray reads them in
// GET /api/status and shows each id once.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "keeper/alert/alert_notifier.h"

namespace keeper {

struct PostedNotice {
  // "<run>.<count>": a keeper started again posts under another run, so a
  // reader that remembers ids never takes a new notice for one it has shown.
  std::string id;
  AlertNotice notice;
};

class NoticeBoard : public AlertNotifier {
 public:
  // `run` tells this keeper's notices from those of its earlier runs.
  explicit NoticeBoard(std::string run) : run_(std::move(run)) {}

  void Notify(const AlertNotice& notice) override;  // on the poll thread
  // Each serial's newest notice, oldest first; from any thread.
  std::vector<PostedNotice> Newest() const;

 private:
  const std::string run_;
  mutable std::mutex mutex_;
  std::uint64_t count_ = 0;
  std::map<std::string, std::pair<std::uint64_t, PostedNotice>> by_serial_;  // with its count
};

// A run name from the clock's microseconds: two runs of one keeper are never
// that close.
std::string RunFromClock();

}  // namespace keeper
