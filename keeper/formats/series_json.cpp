#include "keeper/formats/series_json.h"

#include <charconv>
#include <cmath>

#include "keeper/formats/text_pieces.h"

namespace keeper {
namespace {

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
    AppendJsonString(&out, series.serial);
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
