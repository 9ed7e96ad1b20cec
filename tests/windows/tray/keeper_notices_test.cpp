/*
 * Tests NoticesIn, which reads the posted notices out of a keeper status body, and NoticeLedger,
 * whose Unseen passes on only notices it has not passed on before.
 */
#include "windows/tray/keeper_notices.h"

#include <gtest/gtest.h>

namespace tray {
namespace {

TEST(KeeperNotices, ReadsEachPostedNotice) {
  const std::vector<KeeperNotice> notices = NoticesIn(
      R"({"Devices":[],"Notices":[{"id":"9.1","serial":"a","alert":true,"summary":"Radiation alert: a",)"
      R"("body":"0.72 mR/h at 2026-12-13 08:00 UTC, above 0.5 mR/h\nWhile the keeper was away: 2 episodes"},)"
      R"({"id":"9.2","serial":"b","alert":false,"summary":"Radiation alert over: b","body":"x"},)"
      R"({"id":7,"summary":"an id not text","body":"y"},"not an object"]})");
  // Two, not four: the notice whose id is a number and the bare string are skipped.
  ASSERT_EQ(notices.size(), 2u);
  EXPECT_EQ(notices[0].id, "9.1");
  EXPECT_TRUE(notices[0].alert);
  EXPECT_EQ(notices[0].summary, "Radiation alert: a");
  EXPECT_EQ(notices[0].body,
            "0.72 mR/h at 2026-12-13 08:00 UTC, above 0.5 mR/h\nWhile the keeper was away: 2 "
            "episodes");
  EXPECT_EQ(notices[1].id, "9.2");
  EXPECT_FALSE(notices[1].alert);
}

// Empty text, HTML, a JSON array, a status without Notices and one whose Notices is an object all
// give nothing.
TEST(KeeperNotices, NoneFromAnythingElse) {
  for (const char* body : {"", "<html>", "[]", R"({"Devices":[]})", R"({"Notices":{}})"})
    EXPECT_TRUE(NoticesIn(body).empty()) << body;
}

// Successive looks at the keeper: what each posts, and which ids the tray shows then.
TEST(KeeperNotices, EachIdIsShownOnce) {
  struct Look {
    const char* what;
    std::vector<const char*> posted;
    std::vector<const char*> shown;
  };
  const Look looks[] = {
      {"nothing yet", {}, {}},
      {"the first notice", {"5.1"}, {"5.1"}},
      {"read again", {"5.1"}, {}},
      {"and again", {"5.1"}, {}},
      {"a second serial's", {"5.1", "5.2"}, {"5.2"}},
      {"the first serial's next replaces its first", {"5.2", "5.3"}, {"5.3"}},
      {"two at once", {"5.4", "5.5"}, {"5.4", "5.5"}},
      {"the keeper started again, before its first notice", {}, {}},
      {"its first notice counts from 1 again, in another run", {"8.1"}, {"8.1"}},
      {"a keeper started again that posted at once", {"9.1"}, {"9.1"}},
  };
  // One ledger across all looks, since what it has already shown decides what each Unseen call
  // returns; only ids it has not returned before come back.
  NoticeLedger ledger;
  for (const Look& look : looks) {
    std::vector<KeeperNotice> posted;
    // The posted notices differ only by id, so the ledger is tested on ids alone.
    for (const char* id : look.posted) posted.push_back({id, true, "s", "b"});
    std::vector<std::string> shown;
    for (const KeeperNotice& notice : ledger.Unseen(posted)) shown.push_back(notice.id);
    EXPECT_EQ(shown, std::vector<std::string>(look.shown.begin(), look.shown.end())) << look.what;
  }
}

}  // namespace
}  // namespace tray
