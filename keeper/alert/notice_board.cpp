/*
 * Keeps only the newest notice of each serial, keyed by serial, and stamps each with a running
 * count. That count forms the notice's id and also gives its order. Notify and Newest share
 * mutex_.
 */
#include "keeper/alert/notice_board.h"

#include <algorithm>
#include <chrono>

namespace keeper {

void NoticeBoard::Notify(const AlertNotice& notice) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++count_;
  // count_ goes up before use, so the first id is "<run>.1". A later notice for the same serial
  // overwrites the earlier one.
  by_serial_[notice.serial] = {count_, PostedNotice{run_ + "." + std::to_string(count_), notice}};
}

std::vector<PostedNotice> NoticeBoard::Newest() const {
  std::vector<std::pair<std::uint64_t, PostedNotice>> posted;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [serial, entry] : by_serial_) posted.push_back(entry);
  }
  // Sorting by count puts the oldest first: B posted at count 1 and A at 2 come out B, A, though
  // the map holds them as A, B.
  std::sort(posted.begin(), posted.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PostedNotice> newest;
  for (auto& [count, notice] : posted) newest.push_back(std::move(notice));
  return newest;
}

std::string RunFromClock() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(since_epoch).count());
}

}  // namespace keeper
