// What every connection of the keeper's server shares.
#pragma once

#include <string>

#include "keeper/poll/poller.h"

namespace keeper {

struct ServerSettings {
  std::string web_dir;
  std::string db_path;
};

struct ServerState {
  ServerSettings settings;
  Poller& poller;
  unsigned short port = 0;
  int connections = 0;  // touched on the server's thread only
};

}  // namespace keeper
