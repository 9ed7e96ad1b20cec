// The keeper's range routes over a database that rows were written into
// directly with SQL, checked against plain SQL over the readings table.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>

#include <algorithm>
#include <boost/beast/http.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/keeper/keeper_harness.h"
#include "tests/support/raw_socket.h"

namespace keeper_test {
namespace {

using namespace std::chrono_literals;

constexpr std::int64_t kT0 = 1396440000;
// More than the keeper's cap of connections.
constexpr int kCapOfConnections = 64;
// A client receive window this small leaves a long reply waiting on the keeper's side.
constexpr int kSmallReceiveBuffer = 4096;

// One serial, a reading a minute: `count` rows, megabytes of history.
std::string MinutelyRows(int count) {
  return "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(count - 1) +
         ") INSERT INTO readings SELECT 'aa', i % 128, 1396440000 + i * 60, '0.12', 0.12, 1, 0 "
         "FROM n;";
}

// The body of a whole HTTP reply, or nullopt when the bytes end before the
// reply does (a chunked body without its last chunk, say).
std::optional<std::string> WholeReplyBody(const std::string& bytes) {
  namespace http = boost::beast::http;
  http::response_parser<http::string_body> parser;
  parser.body_limit(boost::none);
  parser.eager(true);
  boost::asio::const_buffer rest(bytes.data(), bytes.size());
  while (rest.size() > 0 && !parser.is_done()) {
    boost::beast::error_code error;
    const std::size_t used = parser.put(rest, error);
    if (error) return std::nullopt;
    rest += used;
  }
  if (!parser.is_done()) return std::nullopt;
  return parser.get().body();
}

// Three serials at odd times: aa every ~173 s for 40 days, bb every ~20 s
// for 11 hours, cc seven readings weeks apart.
constexpr char kRows[] = R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 19999)
INSERT INTO readings SELECT 'aa', i % 128, 1396440000 + i * 173 + (i * 7919) % 61,
  printf('%.2f', ((i * 31) % 97) / 100.0 + (i % 700 = 5) * 40),
  ((i * 31) % 97) / 100.0 + (i % 700 = 5) * 40, 3, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999)
INSERT INTO readings SELECT 'bb', i, 1396440000 + i * 20 + i % 3, printf('%.3f', (i % 11) * 0.013),
  (i % 11) * 0.013, 1, 0 FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 6)
INSERT INTO readings SELECT 'cc', i, 1396440000 + i * 500000 + 13, '0.2', 0.2, 60, 0 FROM n;
)sql";

void Execute(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  EXPECT_EQ(error, nullptr) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

// Rows of numbers as a JSON array of arrays, per serial: {"aa":[[...],...]}.
nlohmann::json QueryBuckets(const std::string& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(db_path.c_str(), &db);
  sqlite3_stmt* statement = nullptr;
  nlohmann::json buckets = nlohmann::json::object();
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr), SQLITE_OK) << sql;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    const std::string serial = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    buckets[serial].push_back(
        {sqlite3_column_int64(statement, 1), sqlite3_column_int64(statement, 2),
         sqlite3_column_double(statement, 3), sqlite3_column_double(statement, 4),
         sqlite3_column_double(statement, 5)});
  }
  sqlite3_finalize(statement);
  sqlite3_close(db);
  return buckets;
}

class KeeperSeriesE2eTest : public testing::Test {
 protected:
  void SetUp() override {
    service_.SetBody("k({\"Status\":\"6\"});");
    keeper_ = std::make_unique<KeeperProcess>(Db(), service_.address());
  }
  void TearDown() override { EXPECT_EQ(keeper_->process().Stop(SIGTERM), 0); }
  std::string Db() const { return dir_.path() + "/readings.sqlite3"; }
  HttpReply Get(const std::string& target) { return Request(keeper_->port(), "GET", target); }

  TempDir dir_;
  StubService service_;
  std::unique_ptr<KeeperProcess> keeper_;
};

struct SeriesCase {
  std::string query;
  std::int64_t from, to, step;  // from = to = 0: the defaults, from SQL
};

TEST_F(KeeperSeriesE2eTest, BucketsEqualPlainSqlOverTheReadings) {
  Execute(Db(), kRows);
  const std::vector<SeriesCase> cases = {
      {"points=1000", 0, 0, 3600},
      {"from=1396490000&to=1396540000", kT0 + 50000, kT0 + 100000, 0},
      // 100 minutes that start in a minute touch 101: at most 100 from a minute on.
      {"from=1396440033&to=1396446033&points=100", kT0 + 33, kT0 + 6033, 300},
      {"from=1396440033&to=1396446000&points=100", kT0 + 33, kT0 + 6000, 60},
      {"from=1396440000&to=1396440601&points=10", kT0, kT0 + 601, 300},
      {"from=1396441234&to=1396501234&points=100", kT0 + 1234, kT0 + 61234, 900},
      {"from=1396443599&to=1396699217&points=100", kT0 + 3599, kT0 + 259217, 3600},
      {"from=1396465205&to=1397303993&points=100", kT0 + 25205, kT0 + 863993, 14400},
      {"from=1396267211&to=1399464999&points=100", kT0 - 172789, kT0 + 3024999, 86400},
      {"from=1396440005&to=1399896000&points=10", kT0 + 5, kT0 + 3456000, 604800},
      {"from=1396440000&to=1396440100&points=10", kT0, kT0 + 100, 0},
      {"from=1500000000&to=1500000100", 1500000000, 1500000100, 0},
  };
  for (const SeriesCase& c : cases) {
    SCOPED_TRACE(c.query);
    const HttpReply reply = Get("/api/series?" + c.query);
    ASSERT_EQ(reply.status, 200) << reply.body;
    EXPECT_NE(reply.head.find("Content-Type: application/json"), std::string::npos);
    const auto answer = nlohmann::json::parse(reply.body);
    std::int64_t from = c.from, to = c.to;
    if (from == 0 && to == 0) {
      from = std::stoll(QueryOne(Db(), "SELECT min(time) FROM readings"));
      to = std::stoll(QueryOne(Db(), "SELECT max(time) + 1 FROM readings"));
    }
    EXPECT_EQ(answer["From"], from);
    EXPECT_EQ(answer["To"], to);
    ASSERT_EQ(answer["Step"], c.step);
    const std::string range = " FROM readings WHERE time >= " + std::to_string(from) +
                              " AND time < " + std::to_string(to);
    const std::string sql =
        c.step == 0
            ? "SELECT serial, time, 1, radiation_value, radiation_value, radiation_value" + range +
                  " ORDER BY serial, time, id"
            : "SELECT serial, time / " + std::to_string(c.step) + " * " + std::to_string(c.step) +
                  " AS b, count(*), min(radiation_value), avg(radiation_value), "
                  "max(radiation_value)" +
                  range + " GROUP BY serial, b ORDER BY serial, b";
    const nlohmann::json expected = QueryBuckets(Db(), sql);
    ASSERT_EQ(answer["Series"].size(), expected.size());
    std::size_t s = 0;
    for (const auto& [serial, buckets] : expected.items()) {
      const auto& got = answer["Series"][s++];
      ASSERT_EQ(got["serial"], serial);
      ASSERT_EQ(got["Buckets"].size(), buckets.size()) << serial;
      for (std::size_t i = 0; i < buckets.size(); ++i) {
        const auto& g = got["Buckets"][i];
        const auto& e = buckets[i];
        ASSERT_EQ(g[0], e[0]) << serial << " bucket " << i;
        EXPECT_EQ(g[1], e[1]) << serial << " at " << e[0];
        EXPECT_EQ(g[2], e[2]) << serial << " at " << e[0];
        EXPECT_NEAR(g[3].get<double>(), e[3].get<double>(), 1e-9) << serial << " at " << e[0];
        EXPECT_EQ(g[4], e[4]) << serial << " at " << e[0];
      }
    }
  }
}

TEST_F(KeeperSeriesE2eTest, BadParametersGet400WithAReason) {
  const std::pair<std::string, std::string> cases[] = {
      {"/api/series?points=5", "points must be a whole number from 10 to 10000\n"},
      {"/api/series?from=9&to=3", "from must be before to\n"},
      {"/api/export.csv?to=never", "to must be a whole number of seconds since 1970\n"},
      {"/api/history?from=1&since=2", "from (or since) given twice\n"},
  };
  for (const auto& [target, reason] : cases) {
    const HttpReply reply = Get(target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_EQ(reply.body, reason) << target;
  }
  EXPECT_EQ(Request(keeper_->port(), "GET", "/api/series", "evil.example:5001").status, 403);
  EXPECT_EQ(Request(keeper_->port(), "POST", "/api/series").status, 405);
}

TEST_F(KeeperSeriesE2eTest, TheCsvOfARangeIsTheExportsAndTheHistoryTakesTheRange) {
  Execute(Db(), kRows);
  const HttpReply reply = Get("/api/export.csv?from=1396440500&to=1396450000");
  ASSERT_EQ(reply.status, 200);
  EXPECT_NE(reply.head.find("Transfer-Encoding: chunked"), std::string::npos);
  EXPECT_NE(reply.head.find("Content-Type: text/csv"), std::string::npos);
  std::string csv, err;
  ASSERT_EQ(RunExport({"--db", Db(), "--from", "1396440500", "--to", "1396450000"}, &csv, &err), 0)
      << err;
  EXPECT_EQ(reply.body, csv);
  const std::string count = QueryOne(
      Db(), "SELECT count(*) FROM readings WHERE time >= 1396440500 AND time < 1396450000");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), std::stoll(count) + 1);
  EXPECT_EQ(csv.substr(0, csv.find('\n')), "serial,id,time,time_utc,radiation,period");

  const auto history =
      nlohmann::json::parse(Get("/api/history?from=1396440500&to=1396450000").body);
  EXPECT_EQ(history["Readings"].size(), std::stoul(count));
  // All of it, more than one page of the store's reads.
  const auto all = nlohmann::json::parse(Get("/api/history").body);
  EXPECT_EQ(all["Readings"].size(), 22007u);
}

// A reader that stops reading mid-history holds no snapshot: the WAL can be
// checkpointed to the end and truncated meanwhile.
TEST_F(KeeperSeriesE2eTest, ASlowHistoryReaderDoesNotHoldTheDatabase) {
  Execute(Db(), R"sql(
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299999)
INSERT INTO readings SELECT 'aa', i % 128, 1396440000 + i * 60, '0.12', 0.12, 1, 0 FROM n;)sql");
  const raw::Socket socket = raw::Connect({"127.0.0.1", std::to_string(keeper_->port())});
  ASSERT_TRUE(socket.is_open());
  raw::SendAll(socket, "GET /api/history HTTP/1.1\r\nHost: localhost:" +
                           std::to_string(keeper_->port()) + "\r\n\r\n");
  // Some of the answer, then no more reading: the keeper waits with the rest.
  std::string head(65536, '\0');
  std::size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = recv(socket.fd(), &head[got], head.size() - got, 0);
    ASSERT_GT(n, 0);
    got += static_cast<std::size_t>(n);
  }
  EXPECT_EQ(head.rfind("HTTP/1.1 200 OK", 0), 0u);

  Execute(Db(), "INSERT INTO readings VALUES ('bb', 1, 5, '0.1', 0.1, 1, 0)");
  // A page being read ends within moments; a snapshot held between pages
  // would make this SQLITE_BUSY after the whole wait.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Db().c_str(), &db), SQLITE_OK);
  sqlite3_busy_timeout(db, 5000);
  // A first read opens the WAL; before it, the connection does not know of one.
  ASSERT_EQ(sqlite3_exec(db, "SELECT count(*) FROM kept_counts", nullptr, nullptr, nullptr),
            SQLITE_OK);
  int log_frames = -1, checkpointed = -1;
  EXPECT_EQ(
      sqlite3_wal_checkpoint_v2(db, "main", SQLITE_CHECKPOINT_TRUNCATE, &log_frames, &checkpointed),
      SQLITE_OK);
  EXPECT_EQ(log_frames, 0);
  sqlite3_close(db);
}

// Clients that ask for a long answer and never read it hold every place; a
// newcomer still gets its answer, in the place of one of them.
TEST_F(KeeperSeriesE2eTest, ClientsThatStopReadingALongAnswerLockNobodyOut) {
  Execute(Db(), MinutelyRows(100000));
  for (const char* target : {"/api/history", "/api/export.csv"}) {
    SCOPED_TRACE(target);
    std::vector<raw::Socket> stalled;
    for (int i = 0; i < kCapOfConnections; ++i) {
      stalled.push_back(
          raw::Connect({"127.0.0.1", std::to_string(keeper_->port())}, kSmallReceiveBuffer));
      ASSERT_TRUE(stalled.back().is_open()) << i;
      raw::SendAll(stalled.back(), std::string("GET ") + target + " HTTP/1.1\r\nHost: localhost:" +
                                       std::to_string(keeper_->port()) + "\r\n\r\n");
      // The answer has begun: from now on it waits for this client to read.
      char first[16];
      ASSERT_EQ(recv(stalled.back().fd(), first, sizeof first, MSG_WAITALL),
                static_cast<ssize_t>(sizeof first))
          << i;
    }
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("/api/status").status, 200) << i;
  }
}

// A client closed to make room while its answer waits learns of it at once:
// a normal close would queue behind the answer that it does not read.
TEST_F(KeeperSeriesE2eTest, AClientEvictedMidAnswerSeesAReset) {
  Execute(Db(), MinutelyRows(100000));
  std::vector<raw::Socket> stalled;
  for (int i = 0; i < kCapOfConnections; ++i) {
    stalled.push_back(
        raw::Connect({"127.0.0.1", std::to_string(keeper_->port())}, kSmallReceiveBuffer));
    ASSERT_TRUE(stalled.back().is_open()) << i;
    raw::SendAll(stalled.back(), "GET /api/history HTTP/1.1\r\nHost: localhost:" +
                                     std::to_string(keeper_->port()) + "\r\n\r\n");
    char first[16];
    ASSERT_EQ(recv(stalled.back().fd(), first, sizeof first, MSG_WAITALL),
              static_cast<ssize_t>(sizeof first))
        << i;
  }
  EXPECT_EQ(Get("/api/status").status, 200);
  const auto ended = [&] {
    int count = 0;
    for (const raw::Socket& socket : stalled) {
      pollfd p{socket.fd(), POLLIN, 0};
      if (poll(&p, 1, 0) == 1 && (p.revents & (POLLERR | POLLHUP))) ++count;
    }
    return count;
  };
  // One made room for the newcomer; the others still wait.
  EXPECT_TRUE(WaitUntil([&] { return ended() == 1; }, 5s)) << ended();
}

// A client that reads 2 KB a second gets the whole answer, not one cut after
// the idle timeout because a part of it took longer to go out.
TEST_F(KeeperSeriesE2eTest, ASlowReaderGetsTheWholeAnswer) {
  constexpr int kRows = 100000;               // megabytes: more than the kernel would hold
  constexpr std::size_t kBytesPerTick = 200;  // 2 KB a second
  constexpr auto kTick = 100ms;
  constexpr auto kSlowFor = 40s;  // longer than the keeper's idle timeout
  Execute(Db(), MinutelyRows(kRows));
  const raw::Socket socket =
      raw::Connect({"127.0.0.1", std::to_string(keeper_->port())}, kSmallReceiveBuffer);
  ASSERT_TRUE(socket.is_open());
  raw::SendAll(socket, "GET /api/history HTTP/1.1\r\nHost: localhost:" +
                           std::to_string(keeper_->port()) + "\r\nConnection: close\r\n\r\n");
  std::string bytes;
  const auto start = std::chrono::steady_clock::now();
  for (auto tick = start; tick < start + kSlowFor; tick += kTick) {
    std::this_thread::sleep_until(tick);
    char part[kBytesPerTick];
    const ssize_t n = recv(socket.fd(), part, sizeof part, MSG_DONTWAIT);
    ASSERT_NE(n, 0) << "the keeper ended the stream after " << bytes.size() << " bytes";
    if (n > 0) bytes.append(part, static_cast<std::size_t>(n));
  }
  raw::End end = raw::End::kTimeOut;
  bytes += raw::ReadToEnd(socket, 120s, &end);
  EXPECT_EQ(end, raw::End::kEndOfStream);
  const std::optional<std::string> body = WholeReplyBody(bytes);
  ASSERT_TRUE(body) << "cut after " << bytes.size() << " bytes";
  const auto history = nlohmann::json::parse(*body, nullptr, false);
  ASSERT_FALSE(history.is_discarded());
  EXPECT_EQ(history["Readings"].size(), static_cast<std::size_t>(kRows));
}

// A row another program wrote with bytes that are not UTF-8: the answers
// stay JSON, and the keeper goes on.
TEST_F(KeeperSeriesE2eTest, TextThatIsNotUtf8ComesOutReplaced) {
  Execute(Db(),
          "INSERT INTO readings VALUES (CAST(X'41E942' AS TEXT), 1, 1396440000, "
          "CAST(X'302E31FF' AS TEXT), 0.1, 60, 0)");
  for (const char* target : {"/api/history", "/api/series", "/api/export.csv"}) {
    const HttpReply reply = Get(target);
    ASSERT_EQ(reply.status, 200) << target;
    EXPECT_NE(reply.body.find("A\xEF\xBF\xBD"
                              "B"),
              std::string::npos)
        << reply.body;
    if (std::string(target) != "/api/export.csv") {
      EXPECT_FALSE(nlohmann::json::parse(reply.body, nullptr, false).is_discarded());
    }
  }
  const HttpReply metrics = Get("/metrics");
  EXPECT_NE(metrics.body.find("{serial=\"A\xEF\xBF\xBD"
                              "B\"}"),
            std::string::npos)
      << metrics.body;
#ifdef PROMTOOL_BINARY
  const std::string file = dir_.path() + "/metrics.txt";
  WriteFile(file, metrics.body);
  EXPECT_EQ(std::system((std::string(PROMTOOL_BINARY) + " check metrics < " + file).c_str()), 0)
      << metrics.body;
#endif
  EXPECT_TRUE(keeper_->process().Running());
}

}  // namespace
}  // namespace keeper_test
