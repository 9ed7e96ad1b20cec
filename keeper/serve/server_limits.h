// The limits of the keeper's HTTP server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace keeper {

// Longer targets get 414; the longest query a route takes is a few numbers.
inline constexpr std::size_t kMaxTargetLength = 2048;
// The viewer is a few small files; anything bigger is not one of them.
inline constexpr std::size_t kMaxWebFileBytes = 8 << 20;
// After a failed accept (out of descriptors, say), this long before the next.
inline constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// A request head (request line and header fields) may not be longer.
inline constexpr std::uint32_t kMaxRequestHeadBytes = 8 << 10;
// No route takes a body; a small one is read and ignored.
inline constexpr std::uint64_t kMaxRequestBodyBytes = 4 << 10;
// A connection that sends nothing for this long is closed.
inline constexpr std::chrono::seconds kIdleTimeout{30};
// Beyond this, a newcomer takes the place of the connection that has gone
// longest without progress: waiting for a whole request, or for its client
// to take some of its reply.
inline constexpr int kMaxConnections = 64;
// Connections waiting for a poll are not among those above, but in a pool of
// their own; beyond it, a poll request gets 503 at once.
inline constexpr int kMaxPollWaiters = 16;
// The kernel holds no more than this of a reply, so that a write completes
// whenever the client has taken a little: a slow reader keeps its connection,
// and a stalled one shows.
inline constexpr int kSendBufferBytes = 32 << 10;

}  // namespace keeper
