/*
 * Renders the keeper's state as Prometheus text. Each metric gets a HELP and TYPE header, then one
 * line per serial taken from the summaries, per poll status, or per alerted serial. Serial label
 * values and help text are first made valid UTF-8 and then escaped, and numbers are written with
 * to_chars or to_string. Alert lines cover every serial that is kept or has alerted.
 */
#include "keeper/formats/metrics_text.h"

#include <charconv>

#include "keeper/base/utf8_text.h"
#include "keeper/formats/text_pieces.h"

namespace keeper {
namespace {

// Label values are UTF-8 (bytes that are not become U+FFFD), with backslash,
// quote and line feed escaped.
std::string LabelValue(const std::string& raw) {
  // A backslash becomes \\, a quote becomes \", and a line feed becomes the two characters \n;
  // every other byte is copied as it is.
  std::string escaped;
  for (char c : ValidUtf8(raw)) {
    if (c == '\\' || c == '"') {
      escaped += '\\';
      escaped += c;
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

std::string Number(double value) {
  char text[32];
  // to_chars writes the shortest text that reads back as the same double, such as "0.12" for 0.12,
  // and 32 bytes is enough for any double.
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// HELP text escapes only backslash and line feed; it is UTF-8 as well.
std::string HelpText(const std::string& raw) {
  std::string escaped;
  // Unlike a label value, a quote stays as it is here.
  for (char c : ValidUtf8(raw)) {
    if (c == '\\') {
      escaped += "\\\\";
    } else if (c == '\n') {
      escaped += "\\n";
    } else {
      escaped += c;
    }
  }
  return escaped;
}

void AppendHeader(std::string* out, const char* name, const char* type, const std::string& help) {
  *out +=
      std::string("# HELP ") + name + " " + HelpText(help) + "\n# TYPE " + name + " " + type + "\n";
}

// Converts the device's logging period from minutes to seconds, so a period of 10 is written as
// 600.
constexpr std::int64_t kSecondsPerMinute = 60;

}  // namespace

std::string MetricsText(const std::vector<SerialSummary>& summaries, const PollCounters& counters,
                        const MetricsContext& context) {
  // A metric's header is written even when no line follows it, for example with no serials kept
  // yet.
  std::string out;
  // The device does not say its unit: only --unit names one.
  AppendHeader(&out, "dosimeter_radiation", "gauge",
               context.unit.empty()
                   ? std::string("Radiation value of the newest kept reading.")
                   : "Radiation value of the newest kept reading, in " + context.unit + ".");
  for (const SerialSummary& s : summaries) {
    out += "dosimeter_radiation{serial=\"" + LabelValue(s.serial) + "\"} " +
           Number(s.newest_radiation) + "\n";
  }
  AppendHeader(&out, "dosimeter_reading_timestamp_seconds", "gauge",
               "Device time of the newest kept reading, in seconds since 1970.");
  for (const SerialSummary& s : summaries) {
    out += "dosimeter_reading_timestamp_seconds{serial=\"" + LabelValue(s.serial) + "\"} " +
           std::to_string(s.newest_time) + "\n";
  }
  AppendHeader(&out, "dosimeter_readings_kept", "gauge", "Readings kept in the database.");
  for (const SerialSummary& s : summaries) {
    out += "dosimeter_readings_kept{serial=\"" + LabelValue(s.serial) + "\"} " +
           std::to_string(s.kept) + "\n";
  }
  AppendHeader(&out, "dosebridge_keeper_polls_total", "counter",
               "Polls of the service, by the status it answered (-1: no readout).");
  // Each status gets its own line, with -1 counting the polls that had no readout.
  for (const auto& [status, count] : counters.polls_by_status) {
    out += "dosebridge_keeper_polls_total{status=\"" + std::to_string(status) + "\"} " +
           std::to_string(count) + "\n";
  }
  AppendHeader(&out, "dosebridge_keeper_store_failures_total", "counter",
               "Polls whose readings the database could not take.");
  out += "dosebridge_keeper_store_failures_total " + std::to_string(counters.store_failures) + "\n";
  AppendHeader(&out, "dosimeter_logging_period_seconds", "gauge",
               "Logging period of the newest kept reading.");
  for (const SerialSummary& s : summaries) {
    if (s.newest_period <= 0) continue;  // unknown
    out += "dosimeter_logging_period_seconds{serial=\"" + LabelValue(s.serial) + "\"} " +
           std::to_string(s.newest_period * kSecondsPerMinute) + "\n";
  }
  // Every serial kept or alerted so far, 0 when none.
  std::map<std::string, SerialAlertCount> alerts = context.alerts;
  // The context's map is copied so this leaves it unchanged. emplace does not replace a serial's
  // existing count, and a serial that is only in the alert map still gets lines; the map gives the
  // lines in serial order.
  for (const SerialSummary& s : summaries) alerts.emplace(s.serial, SerialAlertCount{});
  AppendHeader(&out, "dosimeter_alert_active", "gauge",
               "1 while an alert episode is on (see --alert-above, --alert-rise), else 0.");
  for (const auto& [serial, count] : alerts) {
    out += "dosimeter_alert_active{serial=\"" + LabelValue(serial) + "\"} " +
           (count.active ? "1" : "0") + "\n";
  }
  AppendHeader(&out, "dosebridge_keeper_alerts_total", "counter",
               "Alert episodes started since the keeper started.");
  for (const auto& [serial, count] : alerts) {
    out += "dosebridge_keeper_alerts_total{serial=\"" + LabelValue(serial) + "\"} " +
           std::to_string(count.started) + "\n";
  }
  return out;
}

}  // namespace keeper
