#include "keeper/alert/notice_board.h"

#include <gtest/gtest.h>

#include <thread>

namespace keeper {
namespace {

AlertNotice Notice(const std::string& serial, const std::string& summary, bool started) {
  return AlertNotice{serial, summary, "body of " + summary, started};
}

// Each serial keeps its newest notice, as a notification replaces the one
// before it on screen; the list is in the order they were posted.
TEST(NoticeBoardTest, KeepsEachSerialsNewestInTheOrderPosted) {
  NoticeBoard board("run1");
  EXPECT_TRUE(board.Newest().empty());
  board.Notify(Notice("b", "Radiation alert: b", true));
  board.Notify(Notice("a", "Radiation alert: a", true));
  board.Notify(Notice("b", "Radiation alert over: b", false));
  const std::vector<PostedNotice> newest = board.Newest();
  ASSERT_EQ(newest.size(), 2u);
  EXPECT_EQ(newest[0].id, "run1.2");
  EXPECT_EQ(newest[0].notice.summary, "Radiation alert: a");
  EXPECT_EQ(newest[1].id, "run1.3");
  EXPECT_EQ(newest[1].notice.serial, "b");
  EXPECT_EQ(newest[1].notice.summary, "Radiation alert over: b");
  EXPECT_EQ(newest[1].notice.body, "body of Radiation alert over: b");
  EXPECT_FALSE(newest[1].notice.started);
}

// A keeper started again counts from 1 again: its run keeps the ids apart.
TEST(NoticeBoardTest, AnotherRunGivesOtherIds) {
  NoticeBoard first("100"), second("200");
  first.Notify(Notice("a", "Radiation alert: a", true));
  second.Notify(Notice("a", "Radiation alert: a", true));
  EXPECT_NE(first.Newest().at(0).id, second.Newest().at(0).id);
  EXPECT_NE(RunFromClock(), "");
}

// The poll thread posts while the server's thread reads: each read sees whole
// notices, the newest last.
TEST(NoticeBoardTest, ReadsWhilePosted) {
  constexpr int kPosts = 2000;
  NoticeBoard board("r");
  std::thread poster([&] {
    for (int i = 0; i < kPosts; ++i) board.Notify(Notice(i % 2 ? "a" : "b", "s", true));
  });
  std::vector<PostedNotice> newest;
  do {
    newest = board.Newest();
    for (const PostedNotice& posted : newest) EXPECT_EQ(posted.notice.body, "body of s");
  } while (newest.size() < 2 || newest[1].id != "r." + std::to_string(kPosts));
  poster.join();
}

}  // namespace
}  // namespace keeper
