// A way of telling people that an alert started or ended.
#pragma once

#include <string>

namespace keeper {

struct AlertNotice {
  std::string serial;   // a serial's notice replaces its previous one on screen
  std::string summary;  // one short line
  std::string body;
  bool started = false;  // false: the alert ended
};

class AlertNotifier {
 public:
  virtual ~AlertNotifier() = default;
  // Called on the poll thread; must not throw.
  virtual void Notify(const AlertNotice& notice) = 0;
};

}  // namespace keeper
