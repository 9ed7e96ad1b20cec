// Asks the dosebridge service for its readout over HTTP.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "device/protocol_numbers.h"
#include "keeper/base/host_port.h"
#include "keeper/poll/readout_source.h"

namespace keeper {

// One exchange with the device: a feature report sent and one fetched. A real
// device takes about 10 ms; ten times that is the slowest we wait for.
inline constexpr std::chrono::milliseconds kSlowestExchange{100};
// A readout: the header with the serial number, then every log entry.
inline constexpr int kReadoutExchanges = 1 + static_cast<int>(device::kLogEntries);
// The service reads the device for one request at a time: the viewer and
// other clients may have asked just before us.
inline constexpr int kReadoutsQueuedAhead = 3;
// Longer than that means something hangs.
inline constexpr std::chrono::seconds kServiceTimeout = std::chrono::ceil<std::chrono::seconds>(
    kSlowestExchange * kReadoutExchanges * (1 + kReadoutsQueuedAhead));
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
