/*
 * Tests the desktop notifier against a recording notification service on a private session bus.
 * Each test points DBUS_SESSION_BUS_ADDRESS at that bus before it makes the notifier, then checks
 * the Notify calls the service received or what went to stderr. The tests pin down the urgency and
 * icon for a start or an end, the replacement id kept per serial, and a single complaint when
 * there is nowhere to notify.
 */
#include "keeper/alert/desktop_notifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "tests/keeper/alert/notification_server.h"

namespace keeper {
namespace {

using keeper_test::NotificationServer;
using keeper_test::NotifyCall;
using keeper_test::PrivateSessionBus;

// Overlapping matches count too, because each search restarts one byte after the last hit.
std::size_t Occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

const AlertNotice kStart{"0123456789abcd", "Radiation alert: 0123456789abcd",
                         "0.75 at 2025-12-12 09:00 UTC", true};
const AlertNotice kEnd{"0123456789abcd", "Radiation alert over: 0123456789abcd",
                       "0.2 at 2025-12-12 10:00 UTC", false};
const AlertNotice kOtherStart{"fedcba98765432", "Radiation alert: fedcba98765432",
                              "0.9 at 2025-12-12 10:00 UTC", true};

TEST(DesktopNotifierTest, SendsEachNoticeToTheNotificationService) {
  PrivateSessionBus bus;
  NotificationServer server(bus.address());
  // This is set before the notifier is made, so the notifier made next finds this bus.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  DesktopNotifier notifier;
  notifier.Notify(kStart);
  notifier.Notify(kEnd);
  // Waits for both calls, because the service handles them on its own thread.
  const std::vector<NotifyCall> calls = server.WaitForCalls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].app_name, "dosebridge-keeper");
  EXPECT_EQ(calls[0].summary, "Radiation alert: 0123456789abcd");
  EXPECT_EQ(calls[0].body, "0.75 at 2025-12-12 09:00 UTC");
  EXPECT_EQ(calls[0].urgency, 2);  // critical: stays until seen
  EXPECT_EQ(calls[0].icon, "dialog-warning");
  EXPECT_EQ(calls[1].summary, "Radiation alert over: 0123456789abcd");
  EXPECT_EQ(calls[1].urgency, 1);
}

// One notification per serial on screen: each replaces the serial's last one,
// by the id the service gave it, and leaves other serials' alone.
TEST(DesktopNotifierTest, EachNoticeReplacesTheSerialsLastOne) {
  PrivateSessionBus bus;
  NotificationServer server(bus.address());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  DesktopNotifier notifier;
  for (const AlertNotice* notice : {&kStart, &kOtherStart, &kEnd, &kStart}) {
    notifier.Notify(*notice);
  }
  const std::vector<NotifyCall> calls = server.WaitForCalls(4);
  ASSERT_EQ(calls.size(), 4u);
  EXPECT_EQ(calls[0].replaces_id, 0u);
  EXPECT_EQ(calls[1].replaces_id, 0u);  // another serial's first
  EXPECT_EQ(calls[2].replaces_id, 1u);  // the end replaces the start
  // The test server numbers its answers 1, 2, 3 in order, so the end of the first serial got id 3,
  // and its next start replaces that one.
  EXPECT_EQ(calls[3].replaces_id, 3u);
}

// No session bus, or a bus without a notification service: one line says so,
// and the keeper goes on.
TEST(DesktopNotifierTest, WithNowhereToNotifySaysSoOnceAndGoesOn) {
  struct Case {
    bool bus;
    const char* line;
  };
  for (const Case& c : {Case{false, "no session bus"}, Case{true, "desktop notifications fail"}}) {
    keeper_test::TempDir dir;
    std::optional<PrivateSessionBus> bus;
    if (c.bus) bus.emplace();
    // Without a bus, the address names a socket in an empty temporary folder, so connecting fails.
    const std::string address = bus ? bus->address() : "unix:path=" + dir.path() + "/none";
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    testing::internal::CaptureStderr();
    {
      // The notifier is destroyed inside the block, so anything it writes on the way out is
      // captured too.
      DesktopNotifier notifier;
      notifier.Notify(kStart);
      notifier.Notify(kEnd);
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, c.line), 1u) << said;
    // Two notices failed, yet exactly one line was written in all.
    EXPECT_EQ(Occurrences(said, "\n"), 1u) << said;
  }
}

}  // namespace
}  // namespace keeper
