/*
 * RouteRequest takes a request header and the server's port and returns a RouteDecision holding a
 * route, an error status, a reason, an Allow text, a parsed range and a path. A table checks the
 * route and status for each combination of method, target and Host. Further tests check the range
 * and path carried out, duplicate Host fields and the Allow text.
 */
#include "keeper/serve/keeper_routes.h"

#include <gtest/gtest.h>

namespace keeper {
namespace {

namespace http = boost::beast::http;

// Host values must carry this port for the loopback check to pass; "localhost" without a port
// would mean port 80.
constexpr unsigned short kPort = 5001;

// error is http::status::ok whenever route is not kError.
struct RouteCase {
  http::verb method;
  std::string target;
  std::string host;
  Route route;
  http::status error;
};

// The cases show a foreign host is forbidden on every route except /metrics, which also takes a
// LAN address. Known paths with the wrong method give 405 and unknown /api paths give 404. Bad or
// repeated query parameters and a "*" target give 400. A since value of kMaxTargetLength digits
// pushes the target past that length and gives 414. HEAD is taken for web files but not for the
// series route.
const RouteCase kCases[] = {
    {http::verb::get, "/", "localhost:5001", Route::kWebFile, http::status::ok},
    {http::verb::head, "/viewer.js?v=2", "127.0.0.1:5001", Route::kWebFile, http::status::ok},
    {http::verb::get, "/api/history", "[::1]:5001", Route::kHistory, http::status::ok},
    {http::verb::get, "/api/history?since=100", "localhost:5001", Route::kHistory,
     http::status::ok},
    {http::verb::post, "/api/poll", "localhost:5001", Route::kPoll, http::status::ok},
    {http::verb::get, "/api/status", "127.0.0.1:5001", Route::kStatus, http::status::ok},
    {http::verb::get, "/api/status", "evil.example:5001", Route::kError, http::status::forbidden},
    {http::verb::post, "/api/status", "localhost:5001", Route::kError,
     http::status::method_not_allowed},
    {http::verb::get, "/metrics", "localhost:5001", Route::kMetrics, http::status::ok},
    // Metrics are for scrapers on the LAN too.
    {http::verb::get, "/metrics", "192.168.1.20:5001", Route::kMetrics, http::status::ok},
    {http::verb::get, "/api/history", "evil.example:5001", Route::kError, http::status::forbidden},
    {http::verb::get, "/", "evil.example", Route::kError, http::status::forbidden},
    {http::verb::get, "/", "", Route::kError, http::status::forbidden},
    {http::verb::post, "/api/history", "localhost:5001", Route::kError,
     http::status::method_not_allowed},
    {http::verb::get, "/api/poll", "localhost:5001", Route::kError,
     http::status::method_not_allowed},
    {http::verb::delete_, "/metrics", "localhost:5001", Route::kError,
     http::status::method_not_allowed},
    {http::verb::get, "/api/other", "localhost:5001", Route::kError, http::status::not_found},
    {http::verb::get, "/api/history?since=soon", "localhost:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/history?since=-1", "localhost:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/history?since=1&since=2", "localhost:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/history?since=%zz", "localhost:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/history?since=" + std::string(kMaxTargetLength, '1'), "localhost:5001",
     Route::kError, http::status::uri_too_long},
    {http::verb::get, "*", "localhost:5001", Route::kError, http::status::bad_request},
    {http::verb::get, "/api/series?from=1&to=2&points=10", "localhost:5001", Route::kSeries,
     http::status::ok},
    {http::verb::get, "/api/series?points=3", "localhost:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/series", "evil.example:5001", Route::kError, http::status::forbidden},
    {http::verb::head, "/api/series", "localhost:5001", Route::kError,
     http::status::method_not_allowed},
    {http::verb::get, "/api/export.csv?from=5", "127.0.0.1:5001", Route::kExport, http::status::ok},
    {http::verb::get, "/api/export.csv?to=-3", "127.0.0.1:5001", Route::kError,
     http::status::bad_request},
    {http::verb::get, "/api/history?from=5&to=9", "localhost:5001", Route::kHistory,
     http::status::ok},
};

// An empty host leaves the field out entirely, so the "" rows test a request with no Host, which
// is forbidden.
TEST(KeeperRoutesTest, DecidesEachRequest) {
  for (const RouteCase& c : kCases) {
    http::request_header<> request;
    request.method(c.method);
    request.target(c.target);
    if (!c.host.empty()) request.set(http::field::host, c.host);
    const RouteDecision decision = RouteRequest(request, kPort);
    EXPECT_EQ(decision.route, c.route) << c.target << " " << c.host;
    EXPECT_EQ(decision.error, c.error) << c.target << " " << c.host;
  }
}

// The range is parsed from the query on history, export and series alike, and an unknown parameter
// such as x is ignored. For a web file the path comes out without its query string.
TEST(KeeperRoutesTest, KeepsTheRangeAndThePath) {
  http::request_header<> request;
  request.method(http::verb::get);
  request.set(http::field::host, "localhost:5001");
  request.target("/api/history?since=1396440000&x=1");
  EXPECT_EQ(RouteRequest(request, kPort).range.from, 1396440000);
  request.target("/api/export.csv?since=1396440000");
  EXPECT_EQ(RouteRequest(request, kPort).range.from, 1396440000);
  request.target("/api/series?since=1396440000");
  EXPECT_EQ(RouteRequest(request, kPort).range.from, 1396440000);
  request.target("/vendor/uPlot.min.js?x=1");
  EXPECT_EQ(RouteRequest(request, kPort).path, "/vendor/uPlot.min.js");
}

// Whichever Host came first, a second one makes the request ambiguous.
TEST(KeeperRoutesTest, TwoHostFieldsAreABadRequest) {
  const std::pair<const char*, const char*> kHosts[] = {
      {"localhost:5001", "evil.example:5001"},
      {"evil.example:5001", "localhost:5001"},
      {"localhost:5001", "localhost:5001"},
  };
  // /metrics is included because it skips the loopback check, yet two Host fields still make its
  // request a 400. Two identical fields, or the loopback name coming first or second, change
  // nothing.
  for (const char* target : {"/", "/api/status", "/api/history", "/metrics"}) {
    for (const auto& [first, second] : kHosts) {
      http::request_header<> request;
      request.method(http::verb::get);
      request.target(target);
      request.insert(http::field::host, first);
      request.insert(http::field::host, second);
      const RouteDecision decision = RouteRequest(request, kPort);
      EXPECT_EQ(decision.route, Route::kError) << target << " " << first;
      EXPECT_EQ(decision.error, http::status::bad_request) << target << " " << first;
      EXPECT_EQ(decision.reason, "more than one Host field") << target << " " << first;
    }
  }
}

// Allow lists the methods the path does take: POST alone for the poll route and GET alone for
// history.
TEST(KeeperRoutesTest, NamesTheAllowedMethods) {
  http::request_header<> request;
  request.method(http::verb::put);
  request.set(http::field::host, "localhost:5001");
  request.target("/api/poll");
  EXPECT_EQ(RouteRequest(request, kPort).allow, "POST");
  request.target("/api/history");
  EXPECT_EQ(RouteRequest(request, kPort).allow, "GET");
}

}  // namespace
}  // namespace keeper
