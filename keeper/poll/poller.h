// Polls the service on schedule or on request, and keeps what it finds.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "keeper/base/poll_counters.h"
#include "keeper/poll/poll_schedule.h"
#include "keeper/poll/readout_source.h"
#include "keeper/store/reading.h"
#include "keeper/store/reading_store.h"

namespace keeper {

// Readings held in memory while the database cannot take them: 100 full logs.
inline constexpr std::size_t kMaxPendingReadings = 18000;

// A poll that timed out waited behind other readouts; they will soon be done.
inline constexpr std::chrono::seconds kRetryAfterTimeOut{60};

// How a poll went, for the log: a line is written when this changes.
enum class PollOutcome {
  kOk,            // a readout (of a full or an empty log), all of it stored
  kNoAnswer,      // the service did not answer, or not with 200
  kNotAReadout,   // it answered something else than a readout
  kDeviceStatus,  // the readout's status is a device failure
  kStoreFailed,   // the readings could not be stored; they are held in memory
};

struct PollResult {
  PollOutcome outcome = PollOutcome::kNoAnswer;
  int status = kNoReadoutStatus;  // the service's status, or kNoReadoutStatus
  int stored = 0;
  // The readings on disk for the device's serial, read after the poll, also
  // when storing failed; none without a serial or when the disk cannot be read.
  std::optional<std::int64_t> kept;
  std::string store_error;  // non-empty: the readings could not be stored yet
  std::string serial;       // the device's, when the readout named one
  std::string model;
  std::vector<Reading> fresh;         // the readings this poll stored, oldest first
  std::chrono::seconds next_poll{0};  // until the next poll on schedule
};

// Told of every poll, on the poll thread, before any waiting request is answered.
class PollListener {
 public:
  virtual ~PollListener() = default;
  virtual void OnPoll(const PollResult& result) = 0;
};

class Poller {
 public:
  using Callback = std::function<void(const PollResult&)>;

  // `store` may be null when the database cannot be opened yet.
  Poller(std::unique_ptr<ReadoutSource> source, std::string db_path,
         std::unique_ptr<ReadingStore> store, std::optional<std::chrono::seconds> every);
  ~Poller();  // stops the thread
  Poller(const Poller&) = delete;
  Poller& operator=(const Poller&) = delete;

  // Before Start: `listener` is told of each poll from then on, in the order added.
  void AddListener(PollListener* listener) { listeners_.push_back(listener); }
  // Starts polling: once now, then on schedule.
  void Start();
  // Polls now, or joins the poll in progress while that is still reading the
  // service; `done` runs on the poll thread.
  void RequestPoll(Callback done);
  void Stop();
  PollCounters Counters() const;

 private:
  void Run();
  PollResult PollOnce();
  void StoreReadings(const std::vector<Reading>& readings, const std::string& serial,
                     PollResult* result);
  void Report(const PollResult& result, const std::string& line);
  std::optional<std::int64_t> KeptWhenStoreFailed(const std::string& serial);

  std::unique_ptr<ReadoutSource> source_;
  std::vector<PollListener*> listeners_;
  std::string db_path_;
  std::unique_ptr<ReadingStore> store_;  // used on the poll thread only
  PollSchedule schedule_;                // used on the poll thread only
  std::vector<Reading> pending_;         // fetched but not stored yet
  // The outcome and status of the last line written.
  std::optional<std::pair<PollOutcome, int>> reported_;
  std::chrono::seconds next_interval_{0};

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  bool poll_requested_ = false;
  bool reading_service_ = false;  // a poll is under way and has not read the service yet
  std::vector<Callback> waiting_for_next_;
  std::vector<Callback> waiting_for_current_;
  PollCounters counters_;
  std::thread thread_;
};

}  // namespace keeper
