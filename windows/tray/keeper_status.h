// Asks the keeper the tray started for its GET /api/status, briefly: the
// status watch's thread waits for it.
#pragma once

#include <optional>
#include <string>

namespace tray {

// The body, or nothing when the keeper does not answer 200 within the timeout.
std::optional<std::string> FetchKeeperStatus();

}  // namespace tray
