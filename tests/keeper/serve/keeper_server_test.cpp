#include "keeper/serve/keeper_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <future>

#include "tests/support/temp_dir.h"

namespace keeper {
namespace {

using namespace std::chrono_literals;

// A service that is never there.
class Unanswered : public ReadoutSource {
 public:
  ServiceAnswer FetchReadout() override { return {"", "connection refused"}; }
  void Cancel() override {}
};

// A server that cannot listen throws, and leaves the poller without a
// listener that would be gone with it (ASan reports the use after free).
TEST(KeeperServerTest, AServerThatCannotListenLeavesThePollerAsItWas) {
  const support::TempDir dir;
  const std::string db = dir.path() + "/readings.sqlite3";
  boost::asio::io_context io;
  Poller poller(std::make_unique<Unanswered>(), db, nullptr, std::chrono::hours(1));
  const AlertMonitor alerts(AlertThresholds{}, db, "", {});
  const boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::address_v4::loopback(), 0});
  const HostPort listen{"127.0.0.1", std::to_string(taken.local_endpoint().port())};
  EXPECT_THROW(KeeperServer(io, listen, ServerSettings{"", db, ""}, poller, alerts),
               std::runtime_error);
  std::promise<PollOutcome> polled;
  poller.Start();
  poller.RequestPoll([&](const PollResult& result) { polled.set_value(result.outcome); });
  auto outcome = polled.get_future();
  ASSERT_EQ(outcome.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(outcome.get(), PollOutcome::kNoAnswer);
  poller.Stop();
}

}  // namespace
}  // namespace keeper
