/*
 * Reads from, to, since and, for the series route, points out of a query string into a RangeQuery,
 * stopping at the first problem with a one-line reason. ParseRangeQuery decodes the pairs, hands
 * each to ApplyParameter in turn, and last checks that from precedes to.
 */
#include "keeper/serve/range_query.h"

#include <charconv>

#include "keeper/serve/query_string.h"

namespace keeper {
namespace {

bool ParseWhole(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t* value) {
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, *value);
  // The whole text must be a number within the bounds: "12x" stops early and "-1" falls below 0,
  // so both fail.
  return !text.empty() && error == std::errc() && stop == end && *value >= low && *value <= high;
}

std::string ApplyParameter(const std::string& name, const std::string& value, RangeRoute route,
                           RangeQuery* range) {
  std::int64_t number = 0;
  // since= is an older name of from=, taken by every range route alike.
  const bool is_time = name == "from" || name == "to" || name == "since";
  if (is_time) {
    if (!ParseWhole(value, 0, kSeriesTimeLimit, &number)) {
      return name + " must be a whole number of seconds since 1970";
    }
    // since fills the same slot as from, so from=1&since=2 counts as a duplicate.
    std::optional<std::int64_t>& slot = name == "to" ? range->to : range->from;
    if (slot) return name == "to" ? "to given twice" : "from (or since) given twice";
    slot = number;
    return "";
  }
  // On other routes points falls through here and is ignored like any unknown name.
  if (name == "points" && route == RangeRoute::kSeries) {
    if (!ParseWhole(value, kMinSeriesPoints, kMaxSeriesPoints, &number)) {
      return "points must be a whole number from " + std::to_string(kMinSeriesPoints) + " to " +
             std::to_string(kMaxSeriesPoints);
    }
    range->points = static_cast<int>(number);
  }
  return "";
}

}  // namespace

ParsedRangeQuery ParseRangeQuery(std::string_view query, RangeRoute route) {
  ParsedRangeQuery parsed;
  const auto parameters = ParseQueryString(query);
  if (!parameters) {
    parsed.error = "malformed query string";
    return parsed;
  }
  bool points_seen = false;
  for (const auto& [name, value] : *parameters) {
    // Duplicate points are caught here, since ApplyParameter overwrites points without checking.
    if (name == "points" && route == RangeRoute::kSeries) {
      if (points_seen) {
        parsed.error = "points given twice";
        return parsed;
      }
      points_seen = true;
    }
    parsed.error = ApplyParameter(name, value, route, &parsed.range);
    if (!parsed.error.empty()) return parsed;
  }
  // Equal bounds fail too: from=5&to=5 gives this error.
  if (parsed.range.from && parsed.range.to && *parsed.range.from >= *parsed.range.to) {
    parsed.error = "from must be before to";
  }
  return parsed;
}

}  // namespace keeper
