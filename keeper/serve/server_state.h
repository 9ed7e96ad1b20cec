// What every connection of the keeper's server shares.
#pragma once

#include <list>
#include <memory>
#include <string>

#include "keeper/poll/poller.h"

namespace keeper {

struct ServerSettings {
  std::string web_dir;
  std::string db_path;
};

// A connection that can be closed to make room for a newcomer.
class Evictable {
 public:
  virtual ~Evictable() = default;
  virtual void Evict() = 0;
};

struct ServerState {
  ServerSettings settings;
  Poller& poller;
  unsigned short port = 0;
  // Touched on the server's thread only:
  int connections = 0;
  // The connections still waiting for a whole request, oldest first.
  std::list<std::weak_ptr<Evictable>> waiting{};
};

}  // namespace keeper
