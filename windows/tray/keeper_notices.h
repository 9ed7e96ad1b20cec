// The keeper's alert notices, as GET /api/status posts them, and which of
// them the tray has yet to show: each once, however often it reads them.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace tray {

struct KeeperNotice {
  std::string id;
  bool alert = false;   // tells of an alert that is on; false: of its end
  std::string summary;  // UTF-8, as all three texts
  std::string body;
};

// The posted notices, oldest first; none when the body is not the keeper's
// status or a keeper from before notices.
std::vector<KeeperNotice> NoticesIn(const std::string& status_json);

class NoticeLedger {
 public:
  // Those of the notices posted now that no earlier call was given.
  std::vector<KeeperNotice> Unseen(const std::vector<KeeperNotice>& posted);

 private:
  // The ids posted at the last look: a notice leaves the list only for a
  // newer one, and its id never comes back.
  std::set<std::string> seen_;
};

}  // namespace tray
