/*
 * Reads the keeper's posted notices from its status JSON and keeps the ids seen at the previous
 * look. Unseen then returns only the notices whose ids are new since that look.
 */
#include "windows/tray/keeper_notices.h"

#include <nlohmann/json.hpp>

namespace tray {

std::vector<KeeperNotice> NoticesIn(const std::string& status_json) {
  const nlohmann::json status = nlohmann::json::parse(status_json, nullptr, false);
  std::vector<KeeperNotice> notices;
  if (!status.is_object()) return notices;
  const auto posted = status.find("Notices");
  if (posted == status.end() || !posted->is_array()) return notices;
  for (const nlohmann::json& entry : *posted) {
    if (!entry.is_object()) continue;
    const auto id = entry.find("id");
    const auto alert = entry.find("alert");
    const auto summary = entry.find("summary");
    const auto body = entry.find("body");
    if (id == entry.end() || !id->is_string() || summary == entry.end() || !summary->is_string() ||
        body == entry.end() || !body->is_string())
      continue;
    notices.push_back({id->get<std::string>(),
                       alert != entry.end() && alert->is_boolean() && alert->get<bool>(),
                       summary->get<std::string>(), body->get<std::string>()});
  }
  return notices;
}

std::vector<KeeperNotice> NoticeLedger::Unseen(const std::vector<KeeperNotice>& posted) {
  std::vector<KeeperNotice> unseen;
  std::set<std::string> now;
  for (const KeeperNotice& notice : posted) {
    // For example, if the previous ids were {a, b}, posting b, c, c returns one c, and the seen
    // ids become {b, c}. On the first call every distinct id is returned.
    if (!seen_.count(notice.id) && !now.count(notice.id)) unseen.push_back(notice);
    now.insert(notice.id);
  }
  seen_ = std::move(now);
  return unseen;
}

}  // namespace tray
