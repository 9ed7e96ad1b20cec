// Asks the keeper the tray started for its GET /api/status, briefly, and has
// it poll (POST /api/poll): the status watch's thread waits for both.
#pragma once

#include <optional>
#include <string>

namespace tray {

// The body, or nothing when the keeper does not answer 200 within the timeout.
std::optional<std::string> FetchKeeperStatus();
// Returns once the keeper has polled the service, or did not answer in time.
void AskKeeperToPoll();

}  // namespace tray
