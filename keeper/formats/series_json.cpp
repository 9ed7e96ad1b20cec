#include "keeper/formats/series_json.h"

#include <charconv>
#include <cmath>
#include <nlohmann/json.hpp>

namespace keeper {
namespace {

void AppendInteger(std::string* out, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

// The shortest text that reads back as the same double; JSON has no
// infinity, so a value beyond range (a row another program wrote) is null.
void AppendNumber(std::string* out, double value) {
  if (!std::isfinite(value)) {
    *out += "null";
    return;
  }
  char digits[32];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out->append(digits, end);
}

}  // namespace

std::string SeriesJson(const SeriesAnswer& answer) {
  std::string out = "{\"From\":";
  AppendInteger(&out, answer.from);
  out += ",\"To\":";
  AppendInteger(&out, answer.to);
  out += ",\"Step\":";
  AppendInteger(&out, answer.step);
  out += ",\"Series\":[";
  bool first_series = true;
  for (const SerialSeries& series : answer.series) {
    if (!first_series) out += ',';
    first_series = false;
    out += "{\"serial\":";
    // Bytes that are not UTF-8 become U+FFFD rather than failing the answer.
    out += nlohmann::json(series.serial)
               .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    out += ",\"Buckets\":[";
    bool first_bucket = true;
    for (const SeriesBucket& bucket : series.buckets) {
      if (!first_bucket) out += ',';
      first_bucket = false;
      out += '[';
      AppendInteger(&out, bucket.start);
      out += ',';
      AppendInteger(&out, bucket.count);
      out += ',';
      AppendNumber(&out, bucket.min);
      out += ',';
      AppendNumber(&out, bucket.sum / static_cast<double>(bucket.count));
      out += ',';
      AppendNumber(&out, bucket.max);
      out += ']';
    }
    out += "]}";
  }
  out += "]}";
  return out;
}

}  // namespace keeper
