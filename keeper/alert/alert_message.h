// The words of an alert's start and end, for the log and the notifications.
#pragma once

#include <string>

#include "keeper/alert/alert_episodes.h"
#include "keeper/alert/alert_notifier.h"

namespace keeper {

// `unit` empty: the numbers go without one.
AlertNotice AlertMessage(const AlertEvent& event, const AlertThresholds& thresholds,
                         const std::string& unit);

}  // namespace keeper
