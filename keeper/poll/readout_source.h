// Where the poller gets the service's readout from: the service over HTTP,
// or whatever stands in for it.
#pragma once

#include <string>

namespace keeper {

struct ServiceAnswer {
  std::string body;        // set when the service answered 200
  std::string error;       // otherwise: why not
  bool timed_out = false;  // it gave up waiting: the device may be busy with others
};

class ReadoutSource {
 public:
  virtual ~ReadoutSource() = default;
  // Blocks until the service answers or gives up. Called from one thread at a time.
  virtual ServiceAnswer FetchReadout() = 0;
  // From any thread: ends a fetch in progress at once, and every later one.
  virtual void Cancel() = 0;
};

}  // namespace keeper
