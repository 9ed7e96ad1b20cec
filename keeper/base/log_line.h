// The keeper's log: one line on stderr per event.
#pragma once

#include <string>
#include <string_view>

namespace keeper {

// `text` fit for one log line: control characters (a line feed or ESC in a
// serial or --unit, say) and bytes that are not UTF-8 become escapes such as
// \n and \x1b, so that a line stays one line and cannot drive a terminal.
std::string LogSafe(std::string_view text);

// Writes LogSafe(text) and a line feed to stderr, at once.
void LogLine(std::string_view text);

}  // namespace keeper
