// Durations as people type them on the command line, and as the log shows them.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace keeper {

// "30s", "10m", "2h": a positive whole number and one unit.
std::optional<std::chrono::seconds> ParseDuration(const std::string& text);

// The shortest of those forms that says `duration` exactly: 3600 s is "1h".
std::string DurationText(std::chrono::seconds duration);

}  // namespace keeper
