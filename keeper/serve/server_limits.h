// The limits of the keeper's HTTP server.
#pragma once

#include <chrono>
#include <cstdint>

namespace keeper {

// A request head (request line and header fields) may not be longer.
inline constexpr std::uint32_t kMaxRequestHeadBytes = 8 << 10;
// No route takes a body; a small one is read and ignored.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 4 << 10;
// A connection that sends nothing for this long is closed.
inline constexpr std::chrono::seconds kIdleTimeout{30};
// Beyond this, a newcomer takes the place of the connection that has waited
// longest for a whole request, or is closed at once when none waits.
inline constexpr int kMaxConnections = 64;

}  // namespace keeper
