#include "keeper/alert/alert_message.h"

#include <cstdio>
#include <ctime>

#include "keeper/base/utc_calendar.h"

namespace keeper {
namespace {

// Enough digits for people; a mean's rounding noise is not worth showing.
constexpr int kShownDigits = 6;

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*g", kShownDigits, value);
  return text;
}

std::string WithUnit(double value, const std::string& unit) {
  return unit.empty() ? Number(value) : Number(value) + " " + unit;
}

// The device's time of a reading, as its clock says.
std::string DeviceTime(std::int64_t time) {
  const std::time_t t = static_cast<std::time_t>(time);
  std::tm parts{};
  char text[32];
  if (!ToUtcCalendar(t, &parts) ||
      std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts) == 0) {
    return std::to_string(time);
  }
  return text;
}

}  // namespace

AlertNotice AlertMessage(const AlertEvent& event, const AlertThresholds& thresholds,
                         const std::string& unit) {
  const Reading& r = event.reading;
  AlertNotice notice;
  notice.started = event.change == AlertChange::kStarted;
  const std::string reading = WithUnit(r.radiation_value, unit) + " at " + DeviceTime(r.time);
  if (!notice.started) {
    notice.summary = "Radiation alert over: " + r.serial;
    notice.body = reading + ", back below the alert threshold";
    return notice;
  }
  notice.summary = "Radiation alert: " + r.serial;
  if (thresholds.above && r.radiation_value > *thresholds.above) {
    notice.body = reading + ", above " + WithUnit(*thresholds.above, unit);
  } else {
    notice.body = reading + ", above " + Number(thresholds.rise.value_or(0)) +
                  " times the mean of the 24 hours before (" +
                  WithUnit(event.day_mean.value_or(0), unit) + ")";
  }
  return notice;
}

}  // namespace keeper
