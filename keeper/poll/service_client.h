// Asks the dosebridge service for its readout over HTTP.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "keeper/cli/host_port.h"
#include "keeper/poll/readout_source.h"

namespace keeper {

// Reading a real device's 180 entries takes seconds; more means something hangs.
inline constexpr std::chrono::seconds kServiceTimeout{30};
// A full readout is about 25 KiB.
inline constexpr std::size_t kMaxReadoutBytes = 1 << 20;

class ServiceClient : public ReadoutSource {
 public:
  explicit ServiceClient(HostPort service) : service_(std::move(service)) {}
  // Blocks for at most kServiceTimeout.
  ServiceAnswer FetchReadout() override;
  void Cancel() override;

 private:
  struct State;
  HostPort service_;
  std::shared_ptr<State> state_ = MakeState();
  static std::shared_ptr<State> MakeState();
};

}  // namespace keeper
