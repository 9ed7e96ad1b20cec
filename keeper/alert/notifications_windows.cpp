// On Windows the tray shows the notifications: it reads each notice in
// GET /api/status (the alert monitor posts them there on every platform).
#include "keeper/alert/desktop_notifier.h"

namespace keeper {

struct DesktopNotifier::Connection {};

DesktopNotifier::DesktopNotifier() = default;
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const AlertNotice&) {}

}  // namespace keeper
