// The real keeper against a stub service on an ephemeral port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "tests/keeper/keeper_harness.h"
#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr char kSerial[] = "0123456789abcd";

std::vector<Point> HourlyPoints(int first, int count) {
  std::vector<Point> points;
  for (int i = first; i < first + count; ++i) {
    points.push_back({std::to_string(i % 128), std::to_string(1396440000 + 3600 * i),
                      i % 2 ? "0.13" : "0.1200000000000000", "60"});
  }
  return points;
}

nlohmann::json Json(const HttpReply& reply) {
  return nlohmann::json::parse(reply.body, nullptr, false);
}

class KeeperE2eTest : public testing::Test {
 protected:
  std::string Db() const { return dir_.path() + "/state/readings.sqlite3"; }
  std::string Count() const { return QueryOne(Db(), "SELECT count(*) FROM readings"); }

  TempDir dir_;
  StubService service_;
};

TEST_F(KeeperE2eTest, FirstPollStoresTheLogAndLaterPollsOnlyWhatIsNew) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  KeeperProcess keeper(Db(), service_.address());
  // The poll at start stores the log by itself.
  ASSERT_TRUE(WaitUntil([&] { return Count() == "3"; }, 10s)) << Count();
  HttpReply reply = PollNow(keeper.port());
  ASSERT_EQ(reply.status, 200) << reply.body;
  EXPECT_EQ(reply.body, R"({"Status":"0","Stored":"0","Kept":"3"})");
  EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
  EXPECT_EQ(reply.head.find("Access-Control"), std::string::npos);
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(1, 4)));
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"0","Stored":"2","Kept":"5"})");
  EXPECT_EQ(Count(), "5");
  EXPECT_EQ(QueryOne(Db(), "SELECT radiation FROM readings WHERE time = 1396440000"),
            "0.1200000000000000");
  EXPECT_EQ(QueryOne(Db(), "PRAGMA journal_mode"), "wal");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

struct BadAnswer {
  const char* name;
  std::string body;
  const char* status;
};

// Each is a failed poll; none leaves anything stored.
TEST_F(KeeperE2eTest, MalformedAnswersAreFailedPollsThatStoreNothing) {
  const std::string good = ReadoutBody(kSerial, HourlyPoints(0, 2));
  std::vector<Point> one_bad = HourlyPoints(10, 3);
  one_bad[2].time = "later";
  const BadAnswer answers[] = {
      {"not_jsonp", "<html>oops</html>", "-1"},
      {"empty", "", "-1"},
      {"truncated", good.substr(0, good.size() / 2), "-1"},
      {"one_bad_point_among_good", ReadoutBody(kSerial, one_bad), "-1"},
      {"no_serial",
       R"(k({"RadiationPoints":[{"id":"1","time":"5","radiation":"0.1","period":"60"}],"Status":"0"});)",
       "-1"},
      {"status_as_number", R"(k({"Status":0});)", "-1"},
      {"device_failure", ReadoutBody(kSerial, {}, "5"), "5"},
      {"no_device", R"(k({"Status":"6"});)", "6"},
  };
  service_.SetBody(good);
  KeeperProcess keeper(Db(), service_.address());
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  ASSERT_EQ(Count(), "2");
  for (const BadAnswer& answer : answers) {
    service_.SetBody(answer.body);
    const HttpReply reply = PollNow(keeper.port());
    EXPECT_EQ(reply.status, 200) << answer.name;
    EXPECT_EQ(Json(reply)["Status"], answer.status) << answer.name;
    EXPECT_EQ(Json(reply)["Stored"], "0") << answer.name;
    EXPECT_EQ(Count(), "2") << answer.name;
  }
  const std::string metrics = Request(keeper.port(), "GET", "/metrics").body;
  EXPECT_NE(metrics.find("dosebridge_keeper_polls_total{status=\"-1\"} 6\n"), std::string::npos)
      << metrics;
  EXPECT_NE(metrics.find("dosebridge_keeper_polls_total{status=\"5\"} 1\n"), std::string::npos);
  EXPECT_NE(metrics.find("dosimeter_readings_kept{serial=\"0123456789abcd\"} 2\n"),
            std::string::npos);
  EXPECT_EQ(keeper.process().Stop(SIGINT), 0);
}

TEST_F(KeeperE2eTest, AnEmptyLogIsANormalPoll) {
  service_.SetBody(ReadoutBody(kSerial, {}, "3"));
  KeeperProcess keeper(Db(), service_.address());
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"3","Stored":"0","Kept":"0"})");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_EQ(keeper.process().Stderr().find("does not answer"), std::string::npos);
}

TEST_F(KeeperE2eTest, CatchesUpWhenTheServiceReturnsAndLogsEachChangeOnce) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  KeeperProcess keeper(Db(), service_.address(), {"--every", "1s"});
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  service_.Pause();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Json(PollNow(keeper.port()))["Status"], "-1");
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 4)));
  service_.Resume();
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"0","Stored":"2","Kept":"4"})");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  const std::string log = keeper.process().Stderr();
  // Start-up line, then: succeed, fail, succeed again.
  int lines = 0;
  for (char c : log) lines += c == '\n';
  EXPECT_EQ(lines, 4) << log;
  EXPECT_NE(log.find("the service does not answer"), std::string::npos) << log;
}

TEST_F(KeeperE2eTest, PollsOnItsOwnEverySecond) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 1)));
  KeeperProcess keeper(Db(), service_.address(), {"--every", "1s"});
  EXPECT_TRUE(WaitUntil([&] { return Count() == "1"; }, 10s)) << Count();
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  EXPECT_TRUE(WaitUntil([&] { return Count() == "2"; }, 10s)) << Count();
}

TEST_F(KeeperE2eTest, ALockedDatabaseDelaysTheStoreAndLosesNothing) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  KeeperProcess keeper(Db(), service_.address());
  ASSERT_EQ(Json(PollNow(keeper.port()))["Kept"], "2");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  const HttpReply locked = PollNow(keeper.port());
  EXPECT_EQ(locked.status, 503) << locked.body;
  EXPECT_EQ(Json(locked)["Stored"], "0");
  EXPECT_EQ(Json(locked)["Kept"], "2") << "what is kept, though this poll stored nothing";
  EXPECT_NE(locked.body.find("locked"), std::string::npos) << locked.body;
  // The history still reads while the lock is held.
  EXPECT_EQ(Json(Request(keeper.port(), "GET", "/api/history"))["Readings"].size(), 2u);
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // The device was erased meanwhile: the held reading still reaches the disk.
  service_.SetBody(ReadoutBody(kSerial, {}, "3"));
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"3","Stored":"1","Kept":"3"})");
  EXPECT_EQ(Count(), "3");
  EXPECT_TRUE(keeper.process().Running());
}

TEST_F(KeeperE2eTest, AnUnwritablePlaceGetsALogLineAndPollingGoesOn) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  KeeperProcess keeper("/dev/null/readings.sqlite3", service_.address());
  const HttpReply reply = PollNow(keeper.port());
  EXPECT_EQ(reply.status, 503);
  EXPECT_EQ(Json(reply)["Status"], "0");
  EXPECT_EQ(PollNow(keeper.port()).status, 503);
  EXPECT_TRUE(keeper.process().Running());
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_NE(keeper.process().Stderr().find("cannot store readings"), std::string::npos)
      << keeper.process().Stderr();
}

// The error names the path, whose bytes are Latin-1 here: the answer is still JSON.
TEST_F(KeeperE2eTest, APathThatIsNotUtf8StillGetsAJsonAnswer) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  KeeperProcess keeper("/dev/null/d\xe9j\xe0/readings.sqlite3", service_.address());
  const HttpReply reply = PollNow(keeper.port());
  EXPECT_EQ(reply.status, 503);
  const nlohmann::json answer = Json(reply);
  ASSERT_TRUE(answer.is_object()) << reply.body;
  EXPECT_NE(answer["Error"].get<std::string>().find("/dev/null/d\xef\xbf\xbdj\xef\xbf\xbd"),
            std::string::npos)
      << reply.body;
  EXPECT_EQ(Request(keeper.port(), "GET", "/metrics").status, 200);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// Another program wrote text that is not UTF-8: whatever the history makes of
// it, the keeper goes on serving, and a request that fails costs one log line.
TEST_F(KeeperE2eTest, ARowThatIsNotUtf8NeverEndsTheKeeper) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  KeeperProcess keeper(Db(), service_.address());
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(other,
                         "INSERT INTO readings VALUES (CAST(X'C3FF' AS TEXT), 1, 5, "
                         "CAST(X'FE30' AS TEXT), 0.1, 60, 0)",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(other);
  sqlite3_close(other);
  const HttpReply history = Request(keeper.port(), "GET", "/api/history");
  if (!nlohmann::json::accept(history.body)) {
    // Cut short: the client sees no last chunk.
    const std::string log = keeper.process().Stderr();
    EXPECT_NE(log.find("closing a connection after an error while serving it"), std::string::npos)
        << log;
  }
  EXPECT_EQ(Request(keeper.port(), "GET", "/metrics").status, 200);
  EXPECT_EQ(PollNow(keeper.port()).status, 200);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// Idle clients that never finish a request fill every place; a newcomer
// with a whole request takes the place of the one that waited longest.
TEST_F(KeeperE2eTest, IdleConnectionsAtTheCapMakeRoomForARequest) {
  constexpr int kIdle = 70;  // more than the keeper's cap of 64
  KeeperProcess keeper(Db(), service_.address());
  std::vector<raw::Socket> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(raw::Connect({"127.0.0.1", std::to_string(keeper.port())}));
    ASSERT_TRUE(idle.back().is_open()) << i;
    raw::SendAll(idle.back(), "GET / HTTP/1.1\r\nHost: localhost\r\n");
  }
  EXPECT_EQ(Request(keeper.port(), "GET", "/metrics").status, 200);
  // The first to come was the first to go, without an answer.
  raw::End end = raw::End::kTimeOut;
  EXPECT_EQ(raw::ReadToEnd(idle.front(), 10s, &end), "");
  EXPECT_NE(end, raw::End::kTimeOut);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// A service that takes connections and never answers: a listener that
// nobody accepts on, the kernel completing each connection all the same.
class SilentService {
 public:
  SilentService() : listener_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener_.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_.fd(), SOMAXCONN) != 0 ||
        getsockname(listener_.fd(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "cannot listen";
    }
    port_ = ntohs(address.sin_port);
  }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  raw::Socket listener_;
  unsigned short port_ = 0;
};

// The keeper's side of the connections to its port (IPv4), from the kernel's
// table: how many are open, and how many hold bytes the keeper has not read.
struct ServerSide {
  int open = 0;
  int unread = 0;
};
ServerSide ServerSideOf(unsigned short port) {
  constexpr char kEstablished[] = "01";
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  ServerSide side;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    if (state != kEstablished || std::stoul(local.substr(local.find(':') + 1), nullptr, 16) != port)
      continue;
    ++side.open;
    if (std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16) != 0) ++side.unread;
  }
  return side;
}

// As many requests for a poll as the cap of connections, all waiting while
// the service does not answer: a request of another kind still gets its answer.
TEST_F(KeeperE2eTest, RequestsWaitingForAPollLockNobodyOut) {
  constexpr int kWaiters = 64;  // the keeper's cap of connections
  SilentService silent;
  KeeperProcess keeper(Db(), silent.address());
  std::vector<raw::Socket> waiters;
  for (int i = 0; i < kWaiters; ++i) {
    waiters.push_back(raw::Connect({"127.0.0.1", std::to_string(keeper.port())}));
    ASSERT_TRUE(waiters.back().is_open()) << i;
    raw::SendAll(waiters.back(),
                 "POST /api/poll HTTP/1.1\r\nHost: localhost:" + std::to_string(keeper.port()) +
                     "\r\nContent-Length: 0\r\n\r\n");
  }
  // Every request read: each waits for the poll, or was told to ask later.
  ASSERT_TRUE(WaitUntil(
      [&] {
        const ServerSide side = ServerSideOf(keeper.port());
        return side.open == kWaiters && side.unread == 0;
      },
      10s));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Request(keeper.port(), "GET", "/api/status").status, 200);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// Root writes whatever the permissions say: then the keeper runs as nobody.
std::vector<std::string> AsUnprivileged(const std::string& dir) {
  if (geteuid() != 0) return {};
  std::filesystem::permissions(dir, std::filesystem::perms::all);
  return {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
}

void MakeReadOnly(const std::string& path, bool read_only) {
  std::error_code missing;
  std::filesystem::permissions(
      path,
      read_only ? std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                      std::filesystem::perms::others_read
                : std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                      std::filesystem::perms::group_read | std::filesystem::perms::others_read,
      missing);
}

// The error of a poll that could not store: 503, and what names the fault.
std::string StoreError(const HttpReply& reply) {
  EXPECT_EQ(reply.status, 503) << reply.body;
  const nlohmann::json answer = Json(reply);
  return answer.contains("Error") ? answer["Error"].get<std::string>() : "";
}

// Read-only, then writable again: the keeper says which file is at fault,
// counts what is kept, and stores what it held once it can. SQLite makes its
// "-shm" file as read-only as the database was.
TEST_F(KeeperE2eTest, AReadOnlyDatabaseRecoversWhileRunningAndAfterARestart) {
  const std::vector<std::string> wrapper = AsUnprivileged(dir_.path());
  const std::string shm = Db() + "-shm";
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  {
    KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
    ASSERT_EQ(Json(PollNow(keeper.port()))["Kept"], "2");
    ASSERT_EQ(keeper.process().Stop(SIGTERM), 0);
  }
  MakeReadOnly(Db(), true);
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  {
    KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
    HttpReply reply = PollNow(keeper.port());
    EXPECT_EQ(Json(reply)["Kept"], "2") << reply.body;
    EXPECT_NE(StoreError(reply).find("not writable: " + Db() + " ("), std::string::npos)
        << reply.body;
    MakeReadOnly(Db(), false);
    reply = PollNow(keeper.port());
    EXPECT_EQ(Json(reply)["Kept"], "2") << reply.body;
    EXPECT_NE(StoreError(reply).find("not writable: " + shm + " ("), std::string::npos)
        << reply.body;
    ASSERT_EQ(keeper.process().Stop(SIGTERM), 0);
    EXPECT_NE(keeper.process().Stderr().find(Db() + " ("), std::string::npos)
        << keeper.process().Stderr();
  }
  KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
  EXPECT_NE(StoreError(PollNow(keeper.port())).find(shm + " ("), std::string::npos);
  MakeReadOnly(shm, false);
  // The device was erased meanwhile: the held reading still reaches the disk.
  service_.SetBody(ReadoutBody(kSerial, {}, "3"));
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"3","Stored":"1","Kept":"3"})");
  EXPECT_EQ(Count(), "3");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_NE(keeper.process().Stderr().find("not writable: " + shm + " ("), std::string::npos)
      << keeper.process().Stderr();
}

// A read-only "-shm" at start, then reads while it stays so: once it is
// writable again, the next poll stores what was held, for any route read.
TEST_F(KeeperE2eTest, AReadOnlyShmAtStartRecoversWhateverWasReadMeanwhile) {
  const std::vector<std::string> wrapper = AsUnprivileged(dir_.path());
  const std::string shm = Db() + "-shm";
  for (const char* route : {"/api/history", "/api/series", "/api/status", "/metrics"}) {
    SCOPED_TRACE(route);
    std::filesystem::remove_all(dir_.path() + "/state");
    service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
    {
      KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
      const HttpReply first = PollNow(keeper.port());
      ASSERT_EQ(Json(first)["Kept"], "2") << first.body;
      ASSERT_EQ(keeper.process().Stop(SIGTERM), 0);
    }
    // SQLite makes "-shm" as read-only as the database is, and leaves it.
    MakeReadOnly(Db(), true);
    service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
    {
      KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
      ASSERT_EQ(PollNow(keeper.port()).status, 503);
      ASSERT_EQ(keeper.process().Stop(SIGTERM), 0);
    }
    MakeReadOnly(Db(), false);
    {
      KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
      EXPECT_NE(StoreError(PollNow(keeper.port())).find(shm + " ("), std::string::npos);
      EXPECT_EQ(Request(keeper.port(), "GET", route).status, 200);
      MakeReadOnly(shm, false);
      service_.SetBody(ReadoutBody(kSerial, {}, "3"));
      const HttpReply reply = PollNow(keeper.port());
      EXPECT_EQ(reply.body, R"({"Status":"3","Stored":"1","Kept":"3"})");
      EXPECT_EQ(Json(Request(keeper.port(), "GET", "/api/history"))["Readings"].size(), 3u);
      EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
    }
    EXPECT_EQ(Count(), "3");
  }
}

// "Kept" is read from the disk after each poll: rows another program deleted
// are gone from it, and it is null when there is no serial or nothing to read.
TEST_F(KeeperE2eTest, KeptIsWhatTheDiskHoldsForThePolledSerialOrNull) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 10)));
  KeeperProcess keeper(Db(), service_.address());
  ASSERT_EQ(Json(PollNow(keeper.port()))["Kept"], "10");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "DELETE FROM readings WHERE time < 1396450800", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  ASSERT_EQ(Count(), "7");
  // Locked by the other program: this poll stores nothing, and what is on disk is counted.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 11)));
  HttpReply reply = PollNow(keeper.port());
  EXPECT_EQ(reply.status, 503) << reply.body;
  EXPECT_EQ(Json(reply)["Kept"], "7") << reply.body;
  sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  // Another dosimeter: the 4 readings held for the first are stored beside its own 2.
  service_.SetBody(ReadoutBody("other", HourlyPoints(0, 2)));
  reply = PollNow(keeper.port());
  EXPECT_EQ(reply.body, R"({"Status":"0","Stored":"6","Kept":"2"})");
  EXPECT_EQ(QueryOne(Db(), "SELECT count(*) FROM readings WHERE serial = 'other'"), "2");
  EXPECT_EQ(
      QueryOne(Db(), "SELECT count(*) FROM readings WHERE serial = '" + std::string(kSerial) + "'"),
      "11");
  // No serial to count for.
  service_.SetBody(R"(k({"Status":"6"});)");
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"6","Stored":"0","Kept":null})");
  service_.Pause();
  EXPECT_EQ(PollNow(keeper.port()).body, R"({"Status":"-1","Stored":"0","Kept":null})");
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// A full disk may leave the database file empty, or with a header and no
// tables: the read routes say why they cannot answer yet, and the keeper makes
// the database once it can write.
TEST_F(KeeperE2eTest, AnEmptyOrHalfMadeDatabaseAnswers503UntilTheKeeperCanMakeIt) {
  const std::vector<std::string> wrapper = AsUnprivileged(dir_.path());
  const std::string folder = dir_.path() + "/state";
  std::filesystem::create_directories(folder);
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  for (const bool header_only : {false, true}) {
    SCOPED_TRACE(header_only ? "a header without tables" : "0 bytes");
    std::filesystem::remove(Db());
    WriteFile(Db(), "");
    if (header_only) {
      sqlite3* other = nullptr;
      ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(other, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr),
                SQLITE_OK);
      sqlite3_close(other);
      ASSERT_GT(std::filesystem::file_size(Db()), 0u);
    }
    // The keeper's own file, as if it had made it.
    if (!wrapper.empty()) {
      ASSERT_EQ(chown(Db().c_str(), 65534, 65534), 0);
    }
    MakeReadOnly(Db(), true);
    service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
    KeeperProcess keeper(Db(), service_.address(), {}, wrapper);
    EXPECT_EQ(PollNow(keeper.port()).status, 503);
    for (const char* route : {"/api/history", "/api/export.csv", "/api/series"}) {
      const HttpReply reply = Request(keeper.port(), "GET", route);
      EXPECT_EQ(reply.status, 503) << route << ": " << reply.body;
      EXPECT_NE(reply.body.find(Db()), std::string::npos) << route << ": " << reply.body;
    }
    // SQLite makes "-wal" and "-shm" as read-only as the database was.
    for (const char* suffix : {"", "-wal", "-shm"}) MakeReadOnly(Db() + suffix, false);
    const HttpReply stored = PollNow(keeper.port());
    EXPECT_EQ(Json(stored)["Stored"], "2") << stored.body;
    EXPECT_EQ(Json(Request(keeper.port(), "GET", "/api/history"))["Readings"].size(), 2u);
    EXPECT_EQ(Count(), "2");
    EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  }
}

// Another program wrote 1,005 rows within one second at fractional times into
// the second layout: the export, the history and the CSV each end, with every
// reading whose time is whole seconds once, before the keeper's upgrade and after.
TEST_F(KeeperE2eTest, TimesThatAreNotWholeSecondsNeverMakeAnEndlessHistory) {
  std::filesystem::create_directories(dir_.path() + "/state");
  std::string sql = ReadFile(LayoutTwoSql());
  sql +=
      "INSERT INTO readings VALUES ('aa', 1, 1699999200, '1', 1, 60, 0),"
      " ('aa', 2, 1699999201, '2', 2, 60, 0);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1005)"
      " INSERT INTO readings SELECT 'aa', i, 1699999200 + i / 1006.0, '5', 5, 60, 0 FROM n;";
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  const std::string csv =
      "serial,id,time,time_utc,radiation,period\n"
      "aa,1,1699999200,2023-11-14T22:00:00Z,1,60\n"
      "aa,2,1699999201,2023-11-14T22:00:01Z,2,60\n";
  std::string out, err;
  ASSERT_EQ(RunExport({"--db", Db()}, &out, &err), 0) << err;
  EXPECT_EQ(out, csv);
  service_.SetBody(R"(k({"Status":"6"});)");
  KeeperProcess keeper(Db(), service_.address());
  EXPECT_EQ(Request(keeper.port(), "GET", "/api/export.csv").body, csv);
  const nlohmann::json history = Json(Request(keeper.port(), "GET", "/api/history"));
  ASSERT_EQ(history["Readings"].size(), 2u) << history.dump().substr(0, 200);
  EXPECT_EQ(history["Readings"][1]["time"], "1699999201");
  const nlohmann::json series = Json(Request(keeper.port(), "GET", "/api/series?points=10"));
  EXPECT_EQ(series["Series"][0]["Buckets"].size(), 2u) << series.dump().substr(0, 200);
  ASSERT_EQ(RunExport({"--db", Db()}, &out, &err), 0) << err;
  EXPECT_EQ(out, csv);
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// A tiny file system of its own, in a mount namespace, fills up after a few polls.
TEST_F(KeeperE2eTest, AFullDiskGetsALogLineAndPollingGoesOn) {
  const std::string mount = dir_.path() + "/small";
  std::filesystem::create_directories(mount);
  if (std::system("unshare -rm true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no mount namespaces here";
  }
  service_.SetBody(ReadoutBody(kSerial, {}, "3"));
  KeeperProcess keeper(mount + "/readings.sqlite3", service_.address(), {},
                       {"/usr/bin/unshare", "-rm", "sh", "-c",
                        "mount -t tmpfs -o size=256k tmpfs \"$0\" && exec \"$@\"", mount});
  // The start's poll is over once a poll asked for now has answered: from then
  // on, every poll that stores readings is one of those counted below.
  PollNow(keeper.port());
  std::int64_t stored = 0;
  HttpReply reply;
  for (int poll = 0; poll < 100; ++poll) {
    service_.SetBody(ReadoutBody(kSerial, HourlyPoints(180 * poll, 180)));
    reply = PollNow(keeper.port());
    if (reply.status != 200) break;
    stored += std::stoll(Json(reply)["Stored"].get<std::string>());
  }
  ASSERT_EQ(reply.status, 503) << "the disk never filled";
  EXPECT_NE(reply.body.find("full"), std::string::npos) << reply.body;
  EXPECT_GT(stored, 0);
  // Still polling and serving; what was stored before is all there.
  EXPECT_EQ(Json(PollNow(keeper.port()))["Status"], "0");
  EXPECT_EQ(Json(Request(keeper.port(), "GET", "/api/history"))["Readings"].size(),
            static_cast<std::size_t>(stored));
  EXPECT_TRUE(keeper.process().Running());
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  EXPECT_NE(keeper.process().Stderr().find("cannot store readings"), std::string::npos)
      << keeper.process().Stderr();
}

TEST_F(KeeperE2eTest, RefusesFilesThatAreNotItsDatabaseAndLeavesThemAlone) {
  const std::string text = dir_.path() + "/notes.txt";
  WriteFile(text, "my notes\n");
  const std::string foreign = dir_.path() + "/other.sqlite3";
  {
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  const std::string damaged = dir_.path() + "/damaged.sqlite3";
  {
    KeeperProcess keeper(damaged, service_.address());
    EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
  }
  // A clean stop leaves everything in the main file.
  ASSERT_FALSE(std::filesystem::exists(damaged + "-wal"));
  std::string bytes = ReadFile(damaged);
  ASSERT_GE(bytes.size(), 4096u);
  // Keep the header (and so the keeper's mark); ruin the schema page.
  for (std::size_t i = 100; i < 4096; ++i) bytes[i] = '\xff';
  WriteFile(damaged, bytes);
  for (const std::string& path : {text, foreign, damaged}) {
    const std::string before = ReadFile(path);
    ChildProcess run(KeeperBinary(),
                     {"--db", path, "--service", service_.address(), "--listen", "127.0.0.1:0"});
    EXPECT_EQ(run.WaitForExit(), 1) << path;
    EXPECT_NE(run.Stderr().find(path), std::string::npos) << run.Stderr();
    std::string csv, err;
    EXPECT_EQ(RunExport({"--db", path}, &csv, &err), 1) << path;
    EXPECT_EQ(csv, "");
    EXPECT_EQ(ReadFile(path), before) << path;
  }
}

TEST_F(KeeperE2eTest, KillDuringPollsLosesOnlyThePollInFlight) {
  std::mt19937 random(11);
  int points = 0;
  for (int round = 0; round < 4; ++round) {
    KeeperProcess keeper(Db(), service_.address(), {"--every", "1s"});
    std::vector<std::thread> pollers;
    std::atomic<bool> go{true};
    for (int t = 0; t < 2; ++t) {
      pollers.emplace_back([&] {
        while (go) PollNow(keeper.port());
      });
    }
    // The log grows while polls run; kill -9 lands somewhere among them.
    const int steps = 5 + static_cast<int>(random() % 10);
    for (int step = 0; step < steps; ++step) {
      points += 7;
      service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, points)));
      std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    }
    keeper.process().Stop(SIGKILL);
    go = false;
    for (std::thread& t : pollers) t.join();
    EXPECT_EQ(QueryOne(Db(), "PRAGMA integrity_check"), "ok");
  }
  KeeperProcess keeper(Db(), service_.address());
  EXPECT_EQ(Json(PollNow(keeper.port()))["Kept"], std::to_string(points));
  EXPECT_EQ(Count(), std::to_string(points));
  EXPECT_EQ(QueryOne(Db(), "SELECT count(DISTINCT time) FROM readings"), std::to_string(points));
}

TEST_F(KeeperE2eTest, ExportWritesCsvWhileTheKeeperRuns) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  KeeperProcess keeper(Db(), service_.address());
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  std::string csv, err;
  EXPECT_EQ(RunExport({"--db", Db()}, &csv, &err), 0) << err;
  EXPECT_EQ(csv,
            "serial,id,time,time_utc,radiation,period\n"
            "0123456789abcd,0,1396440000,2014-04-02T12:00:00Z,0.1200000000000000,60\n"
            "0123456789abcd,1,1396443600,2014-04-02T13:00:00Z,0.13,60\n"
            "0123456789abcd,2,1396447200,2014-04-02T14:00:00Z,0.1200000000000000,60\n");
  EXPECT_EQ(RunExport({"--since", "1396447200", "--db", Db()}, &csv, &err), 0);
  EXPECT_EQ(csv,
            "serial,id,time,time_utc,radiation,period\n"
            "0123456789abcd,2,1396447200,2014-04-02T14:00:00Z,0.1200000000000000,60\n");
}

TEST_F(KeeperE2eTest, ExportBeforeAnyPollIsTheHeaderAloneAndMakesNoFile) {
  const std::string path = dir_.path() + "/none.sqlite3";
  std::string csv, err;
  EXPECT_EQ(RunExport({"--db", path}, &csv, &err), 0) << err;
  EXPECT_EQ(csv, "serial,id,time,time_utc,radiation,period\n");
  EXPECT_NE(err.find("nothing kept yet"), std::string::npos) << err;
  EXPECT_FALSE(std::filesystem::exists(path));
}

struct RouteCase {
  const char* name;
  std::string method, target, host;
  int status;
};

TEST_F(KeeperE2eTest, RoutesAnswerWithTheRightStatus) {
  const std::string web = dir_.path() + "/web";
  std::filesystem::create_directories(web);
  WriteFile(web + "/index.html", "<title>viewer</title>");
  WriteFile(dir_.path() + "/secret.txt", "secret");
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  KeeperProcess keeper(Db(), service_.address(), {"--web", web});
  // The history below is the first poll's.
  ASSERT_TRUE(WaitUntil([&] { return Count() == "3"; }, 10s)) << Count();
  const std::string host = "localhost:" + std::to_string(keeper.port());
  const RouteCase cases[] = {
      {"viewer", "GET", "/", "", 200},
      {"viewer_over_ipv4_name", "GET", "/index.html", "127.0.0.1:" + std::to_string(keeper.port()),
       200},
      {"history", "GET", "/api/history", "", 200},
      {"history_since", "GET", "/api/history?since=1396443600", "", 200},
      {"metrics_from_the_lan", "GET", "/metrics", "192.168.1.7:5001", 200},
      {"bad_since", "GET", "/api/history?since=yesterday", "", 400},
      {"bad_escape", "GET", "/api/history?since=%G1", "", 400},
      {"huge_query", "GET", "/api/history?since=" + std::string(6000, '1'), "", 414},
      {"foreign_host", "GET", "/api/history", "evil.example:" + std::to_string(keeper.port()), 403},
      {"foreign_host_page", "GET", "/", "attacker.example", 403},
      {"foreign_host_poll", "POST", "/api/poll", "evil.example", 403},
      {"wrong_method_history", "DELETE", "/api/history", "", 405},
      {"wrong_method_poll", "GET", "/api/poll", "", 405},
      {"wrong_method_page", "POST", "/", "", 405},
      {"unknown_api", "GET", "/api/nothing", "", 404},
      {"unknown_file", "GET", "/nothing.html", "", 404},
      {"escape_from_web", "GET", "/../secret.txt", "", 404},
  };
  for (const RouteCase& c : cases) {
    const HttpReply reply = Request(keeper.port(), c.method, c.target, c.host);
    EXPECT_EQ(reply.status, c.status) << c.name << "\n" << reply.head;
    EXPECT_EQ(reply.head.find("Access-Control"), std::string::npos) << c.name;
  }
  EXPECT_EQ(Request(keeper.port(), "GET", "/").body, "<title>viewer</title>");
  const auto history = Json(Request(keeper.port(), "GET", "/api/history?since=1396443600"));
  ASSERT_EQ(history["Readings"].size(), 2u);
  EXPECT_EQ(history["Readings"][0], (nlohmann::json{{"serial", kSerial},
                                                    {"id", "1"},
                                                    {"time", "1396443600"},
                                                    {"radiation", "0.13"},
                                                    {"period", "60"}}));
  EXPECT_NE(Request(keeper.port(), "GET", "/api/poll").head.find("Allow: POST"), std::string::npos);
  // Not HTTP at all, and a head beyond the limit.
  EXPECT_EQ(ExchangeRaw(keeper.port(), "hello\r\n\r\n").substr(0, 12), "HTTP/1.1 400");
  EXPECT_EQ(ExchangeRaw(keeper.port(), "GET / HTTP/1.1\r\nHost: " + host +
                                           "\r\nX-Big: " + std::string(20000, 'x') + "\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 431");
  EXPECT_EQ(ExchangeRaw(keeper.port(), "POST /api/poll HTTP/1.1\r\nHost: " + host +
                                           "\r\nContent-Length: 100000\r\n\r\n" +
                                           std::string(100000, 'x'))
                .substr(0, 12),
            "HTTP/1.1 413");
  // Two Host fields, the first of them loopback.
  EXPECT_EQ(ExchangeRaw(keeper.port(), "GET /api/history HTTP/1.1\r\nHost: " + host +
                                           "\r\nHost: evil.example\r\nConnection: close\r\n\r\n")
                .substr(0, 12),
            "HTTP/1.1 400");
  // since= is from= on every range route.
  EXPECT_EQ(Request(keeper.port(), "GET", "/api/export.csv?since=1396443600").body,
            Request(keeper.port(), "GET", "/api/export.csv?from=1396443600").body);
  EXPECT_EQ(
      Json(Request(keeper.port(), "GET", "/api/series?since=1396443600"))["Series"][0]["Buckets"]
          .size(),
      2u);
  EXPECT_EQ(Request(keeper.port(), "GET", "/").status, 200) << "still serving";
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

TEST_F(KeeperE2eTest, ConcurrentPollRequestsShareOnePoll) {
  service_.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 3)));
  KeeperProcess keeper(Db(), service_.address(), {"--every", "2h"});
  ASSERT_EQ(PollNow(keeper.port()).status, 200);
  const int before = service_.requests();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] { ok += PollNow(keeper.port()).status == 200; });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(ok, 8);
  EXPECT_LT(service_.requests() - before, 8);
}

struct BadCommandLine {
  std::vector<std::string> arguments;
};

TEST(KeeperCommandLineTest, BadOptionsGiveUsageAndExitTwo) {
  const std::vector<std::vector<std::string>> cases = {{"--bogus"},
                                                       {"--every", "soon"},
                                                       {"--listen", "nowhere"},
                                                       {"export", "--every", "1s"},
                                                       {"export", "--since", "x"},
                                                       {"surplus"}};
  for (const auto& arguments : cases) {
    ChildProcess run(KeeperBinary(), arguments);
    EXPECT_EQ(run.WaitForExit(), 2) << arguments[0];
    EXPECT_NE(run.Stderr().find("usage: dosebridge-keeper"), std::string::npos) << run.Stderr();
  }
  ChildProcess help(KeeperBinary(), {"--help"});
  EXPECT_EQ(help.WaitForExit(), 0);
  EXPECT_NE(help.Stdout().find("usage: dosebridge-keeper"), std::string::npos);
  EXPECT_NE(help.Stdout().find("(default $XDG_STATE_HOME/dosebridge/readings.sqlite3)\n"),
            std::string::npos)
      << help.Stdout();
}

TEST(KeeperCommandLineTest, DefaultDatabaseFollowsXdgStateHome) {
  TempDir state;
  StubService service;
  service.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  ChildProcess run(KeeperBinary(), {"--service", service.address(), "--listen", "127.0.0.1:0"},
                   {"XDG_STATE_HOME=" + state.path()});
  const std::string db = state.path() + "/dosebridge/readings.sqlite3";
  EXPECT_TRUE(WaitUntil([&] { return QueryOne(db, "SELECT count(*) FROM readings") == "2"; }, 10s));
  EXPECT_EQ(run.Stop(SIGTERM), 0);
}

TEST(KeeperCommandLineTest, VersionSaysWhichKeeper) {
  ChildProcess run(KeeperBinary(), {"--version"});
  EXPECT_EQ(run.WaitForExit(), 0);
  EXPECT_EQ(run.Stdout(), "dosebridge-keeper " DOSEBRIDGE_VERSION "\n");
}

// The options file in the default place sets the keeper up; the command line wins.
TEST(KeeperConfigFileTest, TheDefaultFileSetsTheKeeperUpAndTheCommandLineWins) {
  TempDir home;
  StubService service;
  service.SetBody(ReadoutBody(kSerial, HourlyPoints(0, 2)));
  std::filesystem::create_directory(home.path() + "/dosebridge");
  WriteFile(home.path() + "/dosebridge/keeper.conf",
            "# set up by hand\n"
            "service = " +
                service.address() +
                "\n"
                "unit = \u03bcSv/h   # the dosimeter's\n"
                "alert-above = 0.5\n"
                "alert-rise = 3\n");
  KeeperProcess keeper(home.path() + "/readings.sqlite3", service.address(),
                       {"--alert-above", "0.75"},
                       {"/usr/bin/env", "XDG_CONFIG_HOME=" + home.path()});
  const std::string status = Request(keeper.port(), "GET", "/api/status").body;
  EXPECT_NE(status.find("\"Unit\":\"\u03bcSv/h\""), std::string::npos) << status;
  EXPECT_NE(status.find("\"AlertAbove\":0.75"), std::string::npos) << status;
  EXPECT_NE(status.find("\"AlertRise\":3.0"), std::string::npos) << status;
  EXPECT_EQ(keeper.process().Stop(SIGTERM), 0);
}

// A bad file ends the keeper before it starts anything: one line, the file
// and line, exit 2, no database made.
TEST(KeeperConfigFileTest, ABadFileEndsTheKeeperWithOneLineNamingFileAndLine) {
  struct Case {
    std::string text;
    bool named;  // by --config, or in the default place
    std::string line;
  };
  TempDir dir;
  std::filesystem::create_directory(dir.path() + "/dosebridge");
  const std::string file = dir.path() + "/dosebridge/keeper.conf";
  const Case cases[] = {
      {"unit = mR/h\n\nalert-abov = 0.5\n", false, file + ":3: unknown option \"alert-abov\"\n"},
      {"every = soon\n", true, file + ":1: bad --every (e.g. 30s, 10m, 2h): soon\n"},
      {"unit = \xb5Sv/h\n", false, file + ":1: not UTF-8 text\n"},
  };
  for (const Case& c : cases) {
    WriteFile(file, c.text);
    std::vector<std::string> arguments{"--db", dir.path() + "/r.sqlite3"};
    if (c.named) arguments.insert(arguments.end(), {"--config", file});
    ChildProcess run(KeeperBinary(), arguments, {"XDG_CONFIG_HOME=" + dir.path()});
    EXPECT_EQ(run.WaitForExit(), 2) << c.text;
    EXPECT_EQ(run.Stderr(), c.line);
  }
  // A file named on the command line must be there; the default one need not.
  ChildProcess missing(KeeperBinary(), {"--config", dir.path() + "/none.conf"});
  EXPECT_EQ(missing.WaitForExit(), 2);
  EXPECT_EQ(missing.Stderr(), dir.path() + "/none.conf: cannot read (No such file or directory)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.path() + "/r.sqlite3"));
}

}  // namespace
}  // namespace keeper_test
