/*
 * Turns alert episodes into text. AlertMessage writes a notice's summary and body for one start or
 * end, and PassedEpisodesLine sums up several episodes in one sentence. Values are shown through
 * ShownWithUnit, and times go through DeviceTime, which falls back to the raw seconds count when a
 * time cannot be formatted.
 */
#include "keeper/alert/alert_message.h"

#include <ctime>

#include "keeper/base/shown_number.h"
#include "keeper/base/utc_calendar.h"

namespace keeper {
namespace {

// The device's time of a reading, as its clock says.
std::string DeviceTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  char text[32];
  if (!ToUtcCalendar(t, &parts) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) == 0) {
    // strftime returns 0 when the text does not fit in 32 bytes; that case and a failed conversion
    // both give the plain seconds count.
    return std::to_string(time);
  }
  return text;
}

// What an episode is above, e.g. "0.5 μSv/h or 3 times the 24-hour mean".
std::string ThresholdWords(const AlertThresholds& thresholds, const std::string& unit) {
  const std::string rise =
      thresholds.rise ? ShownNumber(*thresholds.rise) + " times the 24-hour mean" : "";
  // With no absolute threshold only the rise words are left, and they are empty when neither
  // threshold is set.
  if (!thresholds.above) return rise;
  const std::string above = ShownWithUnit(*thresholds.above, unit);
  return rise.empty() ? above : above + " or " + rise;
}

}  // namespace

std::string PassedEpisodesLine(int episodes, const Reading& highest,
                               const AlertThresholds& thresholds, const std::string& unit,
                               PassedWhile when) {
  const char* opening =
      when == PassedWhile::kKeeperAway ? "While the keeper was away: " : "Since the last poll: ";
  // For example, a count of 1 gives "1 episode above" and a count of 2 gives "2 episodes above".
  return opening + std::to_string(episodes) +
         (episodes == 1 ? " episode above " : " episodes above ") +
         ThresholdWords(thresholds, unit) + ", the highest " +
         ShownWithUnit(highest.radiation_value, unit) + " at " + DeviceTime(highest.time) + ".";
}

AlertNotice AlertMessage(const AlertEvent& event, const AlertThresholds& thresholds,
                         const std::string& unit) {
  const Reading& r = event.reading;
  AlertNotice notice;
  notice.serial = r.serial;
  notice.started = event.change == AlertChange::kStarted;
  const std::string reading = ShownWithUnit(r.radiation_value, unit) + " at " + DeviceTime(r.time);
  if (!notice.started) {
    notice.summary = "Radiation alert over: " + r.serial;
    notice.body = reading + ", back below the alert threshold";
    return notice;
  }
  notice.summary = "Radiation alert: " + r.serial;
  // A start is put down to the absolute threshold only when the value is past it plus the
  // hysteresis, the same test StartsEpisode makes. Otherwise the body names the rise, and value_or
  // shows 0 for a missing factor or mean.
  if (thresholds.above && r.radiation_value > *thresholds.above + thresholds.hysteresis) {
    notice.body = reading + ", above " + ShownWithUnit(*thresholds.above, unit);
  } else {
    notice.body = reading + ", above " + ShownNumber(thresholds.rise.value_or(0)) +
                  " times the mean of the 24 hours before (" +
                  ShownWithUnit(event.day_mean.value_or(0), unit) + ")";
  }
  return notice;
}

}  // namespace keeper
