// The keeper's server in this process, beside a poller whose service answers
// at once: what its threads share is seen by ThreadSanitizer (the tsan preset).
#include "keeper/serve/keeper_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/gate.h"
#include "tests/support/raw_socket.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace keeper {
namespace {

using namespace std::chrono_literals;

constexpr auto kLimit = 30s;

// Answers every fetch with no readout, once let go; holds it until then.
class HeldService : public ReadoutSource {
 public:
  void Hold(bool hold) { gate_.Hold(hold); }
  bool fetching() const { return gate_.waiting(); }

  ServiceAnswer FetchReadout() override {
    gate_.Pass();
    return {"", "connect: refused"};
  }
  void Cancel() override { gate_.Cancel(); }

 private:
  support::Gate gate_;
};

class KeeperServerTest : public testing::Test {
 protected:
  KeeperServerTest()
      : alerts_({}, Db(), "", {}),
        poller_(MakeSource(), Db(), nullptr, std::chrono::hours(24)),
        server_(io_, HostPort{"127.0.0.1", "0"}, ServerSettings{dir_.path(), Db(), ""}, poller_,
                alerts_) {
    poller_.Start();
    io_thread_ = std::thread([this] { io_.run(); });
  }

  ~KeeperServerTest() override {
    // The poll thread first: it must not hold a session once the server is gone.
    poller_.Stop();
    boost::asio::post(io_, [this] { server_.Stop(); });  // on the server's thread
    work_.reset();
    io_thread_.join();
  }

  std::unique_ptr<ReadoutSource> MakeSource() {
    auto source = std::make_unique<HeldService>();
    source_ = source.get();
    return source;
  }
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }
  std::string Port() const {
    const std::string url = server_.Url();  // "http://127.0.0.1:<port>/"
    const auto colon = url.rfind(':');
    return url.substr(colon + 1, url.size() - colon - 2);
  }

  support::TempDir dir_;
  HeldService* source_ = nullptr;  // owned by the poller
  AlertMonitor alerts_;
  Poller poller_;
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_{
      io_.get_executor()};
  KeeperServer server_;
  std::thread io_thread_;
};

// A poll request's session must end on the server's thread, where the
// connections are counted as new ones are accepted, even when the poll thread
// is still busy with other waiters after the answer has gone out. A waiter of
// the test's own, behind the session's, holds the poll thread until the client
// has its whole answer; ThreadSanitizer tells if the session ends on that thread.
TEST_F(KeeperServerTest, APollRequestEndsOnTheServersThread) {
  constexpr int kRounds = 3;
  const std::string port = Port();
  const std::string request = "POST /api/poll HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                              "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
  // The first poll runs at the start: done before the rounds begin.
  ASSERT_TRUE(
      support::WaitUntil([&] { return !poller_.Counters().polls_by_status.empty(); }, kLimit));
  for (int round = 0; round < kRounds; ++round) {
    source_->Hold(true);
    const raw::Socket client = raw::Connect({"127.0.0.1", port});
    ASSERT_TRUE(client.is_open()) << round;
    raw::SendAll(client, request);
    ASSERT_TRUE(support::WaitUntil([&] { return source_->fetching(); }, kLimit)) << round;
    auto answered = std::make_shared<std::atomic<bool>>(false);
    poller_.RequestPoll([answered](const PollResult&) {
      support::WaitUntil([&] { return answered->load(); }, kLimit);
    });
    source_->Hold(false);
    raw::End end = raw::End::kTimeOut;
    const std::string reply = raw::ReadToEnd(client, kLimit, &end);
    *answered = true;
    EXPECT_EQ(reply.substr(0, reply.find("\r\n")), "HTTP/1.1 200 OK") << round;
    EXPECT_EQ(end, raw::End::kEndOfStream) << round;
  }
}

// A service that is never there.
class Unanswered : public ReadoutSource {
 public:
  ServiceAnswer FetchReadout() override { return {"", "connection refused"}; }
  void Cancel() override {}
};

// A server that cannot listen throws, and leaves the poller without a
// listener that would be gone with it (ASan reports the use after free).
TEST(KeeperServerStartTest, AServerThatCannotListenLeavesThePollerAsItWas) {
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
