// Alerts as desktop notifications: on Linux through the freedesktop
// Notifications service on the session bus. On Windows none: the tray shows
// the notices that GET /api/status posts.
#pragma once

#include <memory>

#include "keeper/alert/alert_notifier.h"

namespace keeper {

class DesktopNotifier : public AlertNotifier {
 public:
  // Connects to the session bus; without one, says so once and notifies nobody.
  DesktopNotifier();
  ~DesktopNotifier() override;
  DesktopNotifier(const DesktopNotifier&) = delete;
  DesktopNotifier& operator=(const DesktopNotifier&) = delete;

  void Notify(const AlertNotice& notice) override;

 private:
  struct Connection;  // the platform's
  std::unique_ptr<Connection> connection_;
};

}  // namespace keeper
