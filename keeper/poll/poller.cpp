/*
 * Runs polls on a thread of its own. Run waits until the due time or a request. PollOnce then
 * fetches and parses one readout, stores its readings and asks PollSchedule for the next interval,
 * after which each listener and each waiting callback gets the result. mutex_ guards the stop and
 * request flags, the two callback lists and the counters, while pending_, store_, schedule_ and
 * reported_ are used only on the poll thread. A request made while the service is still being
 * asked joins that poll; one made after the answer is in gets a poll of its own.
 */
#include "keeper/poll/poller.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <tuple>

#include "keeper/base/duration_text.h"
#include "keeper/base/log_line.h"
#include "keeper/poll/poll_schedule.h"
#include "keeper/poll/readout_parser.h"
#include "keeper/store/file_at_fault.h"

namespace keeper {
namespace {

// The schedule follows the newest reading: its time and its period.
void NoteNewest(const std::vector<Reading>& readings, PollOutcomeForSchedule* for_schedule) {
  // Empty readings leave both fields unset, so the schedule falls back to its interval without a
  // period.
  const auto newest =
      std::max_element(readings.begin(), readings.end(),
                       [](const Reading& a, const Reading& b) { return a.time < b.time; });
  if (newest == readings.end()) return;
  for_schedule->newest_period_minutes = newest->period;
  for_schedule->newest_time = newest->time;
}

}  // namespace

Poller::Poller(std::unique_ptr<ReadoutSource> source, std::string db_path,
               std::unique_ptr<ReadingStore> store, std::optional<std::chrono::seconds> every)
    : source_(std::move(source)),
      db_path_(std::move(db_path)),
      store_(std::move(store)),
      schedule_(every) {}

Poller::~Poller() {
  // Joining here keeps the thread from outliving the members it uses.
  Stop();
}

void Poller::Start() {
  thread_ = std::thread([this] { Run(); });
}

void Poller::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  source_->Cancel();
  if (thread_.joinable()) thread_.join();
}

void Poller::RequestPoll(Callback done) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The fetch is under way and its answer not yet read, so this caller gets that poll's result
    // without a new poll.
    if (reading_service_) {
      waiting_for_current_.push_back(std::move(done));
      return;
    }
    // poll_requested_ is a flag, not a count, so several requests made before the thread wakes
    // share one poll.
    waiting_for_next_.push_back(std::move(done));
    poll_requested_ = true;
  }
  wake_.notify_all();
}

PollCounters Poller::Counters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return counters_;
}

void Poller::Run() {
  auto due = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<Callback> waiting;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait_until(lock, due, [&] { return stopping_ || poll_requested_; });
      if (stopping_) return;
      // Without a request, a poll runs only once its due time has come; otherwise the wait is
      // repeated with the same due time.
      if (!poll_requested_ && std::chrono::steady_clock::now() < due) continue;
      // Set under the same lock that takes the waiting list, so requests from here until the
      // answer is read go to waiting_for_current_.
      reading_service_ = true;
      poll_requested_ = false;
      waiting.swap(waiting_for_next_);
    }
    PollResult result = PollOnce();
    // Listeners run on this thread, outside the lock; the next due time is counted from after they
    // return, so a slow listener pushes it back.
    for (PollListener* listener : listeners_) listener->OnPoll(result);
    due = std::chrono::steady_clock::now() + next_interval_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++counters_.polls_by_status[result.status];
      if (!result.store_error.empty()) ++counters_.store_failures;
      // Callbacks that joined during the fetch get this result too, after those queued before it
      // began.
      for (Callback& callback : waiting_for_current_) waiting.push_back(std::move(callback));
      waiting_for_current_.clear();
    }
    // Called outside the lock, so a callback may call RequestPoll or Counters without deadlock.
    for (const Callback& callback : waiting) callback(result);
  }
}

PollResult Poller::PollOnce() {
  PollResult result;
  PollOutcomeForSchedule for_schedule;
  std::string line;
  const ServiceAnswer answer = source_->FetchReadout();
  {
    // What this poll reports is read now: a request from here on asked for
    // newer readings than these, and gets a poll of its own.
    std::lock_guard<std::mutex> lock(mutex_);
    reading_service_ = false;
  }
  std::optional<Readout> readout;
  if (!answer.error.empty()) {
    result.outcome = PollOutcome::kNoAnswer;
    line = "the service does not answer (" + answer.error + ")";
  } else if (!(readout = ParseReadout(answer.body))) {
    result.outcome = PollOutcome::kNotAReadout;
    line = "the service's answer is not a readout";
  } else {
    result.status = readout->status;
    result.serial = readout->serial;
    result.model = readout->model;
    // No points is a success as well: the device answered, just with nothing logged.
    if (readout->status == service::StatusOk || readout->status == service::StatusNoPoints) {
      result.outcome = PollOutcome::kOk;
      line = "polls succeed";
    } else {
      result.outcome = PollOutcome::kDeviceStatus;
      line = "the service answers status " + std::to_string(readout->status);
    }
  }
  // A device status counts as a failure for the schedule, yet its readings are still noted and
  // stored below.
  for_schedule.failed = result.outcome != PollOutcome::kOk;
  if (readout) {
    NoteNewest(readout->readings, &for_schedule);
    StoreReadings(readout->readings, readout->serial, &result);
    if (!result.store_error.empty()) {
      result.outcome = PollOutcome::kStoreFailed;
      line = "cannot store readings, keeping them in memory: " + result.store_error;
      for_schedule.failed = true;
    }
  }
  // Wall-clock seconds, since the schedule compares them with the device's own timestamps.
  std::chrono::seconds next = schedule_.AfterPoll(for_schedule, std::time(nullptr));
  // A timed-out answer caps the wait, even below the schedule's back-off.
  if (answer.timed_out) next = std::min(next, kRetryAfterTimeOut);
  Report(result, line + "; next poll in " + DurationText(next));
  // Run reads this on the same thread to set the next due time.
  next_interval_ = next;
  result.next_poll = next;
  return result;
}

void Poller::StoreReadings(const std::vector<Reading>& readings, const std::string& serial,
                           PollResult* result) {
  // Readings that failed to store at earlier polls are tried again together with this poll's
  // readings.
  pending_.insert(pending_.end(), readings.begin(), readings.end());
  try {
    // Opened lazily, and opened afresh after a failure has reset it below.
    if (!store_) store_ = std::make_unique<ReadingStore>(ReadingStore::OpenForKeeping(db_path_));
    const ReadingStore::KeepOutcome kept = store_->Keep(pending_, serial);
    result->stored = kept.stored;
    // Without a serial, kept stays unset instead of taking the store's count.
    if (!serial.empty()) result->kept = kept.kept;
    result->fresh = kept.fresh;
    // stable_sort keeps the store's order among readings with equal times.
    std::stable_sort(result->fresh.begin(), result->fresh.end(),
                     [](const Reading& a, const Reading& b) { return a.time < b.time; });
    pending_.clear();
  } catch (const std::exception& e) {
    result->store_error = e.what();
    const std::string at_fault = FileAtFault(db_path_);
    if (!at_fault.empty()) result->store_error += "; not writable: " + at_fault;
    // The next poll opens the database afresh: a connection opened while
    // it was read-only stays so.
    store_.reset();
    // The count comes from opening the database read-only; it is unset when even that fails.
    result->kept = KeptWhenStoreFailed(serial);
    // The same log comes again at the next poll: hold each reading once, and
    // drop the oldest beyond the limit.
    const auto key = [](const Reading& r) {
      return std::tie(r.time, r.serial, r.id, r.radiation, r.period);
    };
    // The full key sorts duplicates together for unique and puts the oldest times first, which the
    // trim below relies on.
    std::sort(pending_.begin(), pending_.end(),
              [&](const Reading& a, const Reading& b) { return key(a) < key(b); });
    pending_.erase(
        std::unique(pending_.begin(), pending_.end(),
                    [&](const Reading& a, const Reading& b) { return key(a) == key(b); }),
        pending_.end());
    // Erasing from the front drops the oldest: with 5 readings over the limit, the first 5 go.
    if (pending_.size() > kMaxPendingReadings) {
      pending_.erase(
          pending_.begin(),
          pending_.begin() + static_cast<std::ptrdiff_t>(pending_.size() - kMaxPendingReadings));
    }
  }
}

std::optional<std::int64_t> Poller::KeptWhenStoreFailed(const std::string& serial) {
  if (serial.empty()) return std::nullopt;
  try {
    // Writing failed; reading may still work.
    return ReadingStore::OpenForReading(db_path_).Kept(serial);
  } catch (const std::exception&) {
    return std::nullopt;  // nothing to read either
  }
}

void Poller::Report(const PollResult& result, const std::string& line) {
  const std::pair<PollOutcome, int> now{result.outcome, result.status};
  // Only a change of outcome or status is logged, so a failure repeated at each poll gives one
  // line, even when its error text differs.
  if (reported_ == now) return;
  reported_ = now;
  LogLine(line);  // it may name a serial, which is the device's to choose
}

}  // namespace keeper
