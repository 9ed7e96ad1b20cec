// What every connection of the keeper's server shares.
#pragma once

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include "keeper/alert/alert_monitor.h"
#include "keeper/poll/poller.h"
#include "keeper/serve/last_poll_recorder.h"
#include "keeper/serve/shared_reader.h"

namespace keeper {

struct ServerSettings {
  std::string web_dir;
  std::string db_path;
  std::string unit;  // empty: none claimed
};

// A connection that can be closed to make room for a newcomer.
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual void Evict() = 0;
};

// A connection in one of the lists below, and since when it has made no progress.
struct QueuePlace {
  std::weak_ptr<Evictable> connection;
  std::chrono::steady_clock::time_point since;
};

struct ServerState {
  ServerSettings settings;
  Poller& poller;
  const AlertMonitor& alerts;
  std::shared_ptr<LastPollRecorder> last_poll;
  unsigned short port = 0;
  // Touched on the server's thread only, as everything below.
  int connections = 0;   // those waiting for a poll are not counted here,
  int poll_waiters = 0;  // but here
  SharedReader reader{settings.db_path};
  // At the cap, the first of one of these makes room for a newcomer, the one
  // that has gone longer without progress: the connections still waiting for
  // a whole request, longest first, and those writing a reply, the one whose
  // client took nothing for longest first.
  std::list<QueuePlace> waiting{};
  std::list<QueuePlace> replying{};
};

}  // namespace keeper
