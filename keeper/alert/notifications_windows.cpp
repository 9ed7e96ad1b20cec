// No desktop notifications on Windows yet: the tray reads GET /api/status.
#include "keeper/alert/desktop_notifier.h"

namespace keeper {

struct DesktopNotifier::Connection {};

DesktopNotifier::DesktopNotifier() = default;
DesktopNotifier::~DesktopNotifier() = default;

void DesktopNotifier::Notify(const AlertNotice&) {}

}  // namespace keeper
