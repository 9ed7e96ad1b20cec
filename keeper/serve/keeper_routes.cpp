/*
 * Maps a request header to a RouteDecision without touching a socket. Checks run in a fixed order:
 * target length and shape, a single Host field, then /metrics, which takes any Host. Every other
 * path needs a loopback Host naming the listen port, else 403. Known API paths then check their
 * method, unknown ones under /api/ get 404, and the rest become web files.
 */
#include "keeper/serve/keeper_routes.h"

#include <string_view>

#include "keeper/serve/host_check.h"
#include "keeper/serve/query_string.h"

namespace keeper {
namespace {

namespace http = boost::beast::http;

constexpr std::string_view kHistoryPath = "/api/history";
constexpr std::string_view kPollPath = "/api/poll";
constexpr std::string_view kStatusPath = "/api/status";
constexpr std::string_view kSeriesPath = "/api/series";
constexpr std::string_view kExportPath = "/api/export.csv";
constexpr std::string_view kMetricsPath = "/metrics";
constexpr std::string_view kApiPrefix = "/api/";

RouteDecision Error(http::status status, std::string allow = {}) {
  RouteDecision decision;
  decision.error = status;
  decision.allow = std::move(allow);
  return decision;
}

// A GET that reads a range: 400 with the reason when the query is bad.
RouteDecision RangeRequest(http::verb method, std::string_view query, RangeRoute kind,
                           Route route) {
  // HEAD is refused too, with Allow: GET; a bad query gives 400 with the parser's reason as the
  // body.
  if (method != http::verb::get) return Error(http::status::method_not_allowed, "GET");
  ParsedRangeQuery parsed = ParseRangeQuery(query, kind);
  if (!parsed.error.empty()) {
    RouteDecision decision = Error(http::status::bad_request);
    decision.reason = std::move(parsed.error);
    return decision;
  }
  RouteDecision decision;
  decision.route = route;
  decision.range = parsed.range;
  return decision;
}

}  // namespace

RouteDecision RouteRequest(const http::request_header<>& request, unsigned short listen_port) {
  const std::string_view target(request.target().data(), request.target().size());
  // The length check comes before any parsing of the target.
  if (target.size() > kMaxTargetLength) return Error(http::status::uri_too_long);
  if (target.empty() || target.front() != '/') return Error(http::status::bad_request);
  const std::size_t question = target.find('?');
  // Without a '?', substr(0, npos) keeps the whole target as the path and the query stays empty.
  const std::string_view path = target.substr(0, question);
  const std::string_view query =
      question == std::string_view::npos ? std::string_view() : target.substr(question + 1);
  const http::verb method = request.method();
  const bool reading = method == http::verb::get || method == http::verb::head;
  // Two Host fields could name two hosts: which one the request is for is unclear.
  if (request.count(http::field::host) > 1) {
    RouteDecision decision = Error(http::status::bad_request);
    decision.reason = "more than one Host field";
    return decision;
  }

  if (path == kMetricsPath) {
    // Open to any Host, so that a Prometheus on the LAN may scrape it.
    if (method != http::verb::get) return Error(http::status::method_not_allowed, "GET");
    RouteDecision decision;
    decision.route = Route::kMetrics;
    return decision;
  }
  const auto host = request.find(http::field::host);
  if (host == request.end() ||
      !NamesLoopbackHost(std::string_view(host->value().data(), host->value().size()),
                         listen_port)) {
    // A request with no Host field at all is refused here as well.
    return Error(http::status::forbidden);
  }
  RouteDecision decision;
  if (path == kHistoryPath) {
    return RangeRequest(method, query, RangeRoute::kHistory, Route::kHistory);
  } else if (path == kSeriesPath) {
    return RangeRequest(method, query, RangeRoute::kSeries, Route::kSeries);
  } else if (path == kExportPath) {
    return RangeRequest(method, query, RangeRoute::kExport, Route::kExport);
  } else if (path == kStatusPath) {
    if (method != http::verb::get) return Error(http::status::method_not_allowed, "GET");
    decision.route = Route::kStatus;
  } else if (path == kPollPath) {
    if (method != http::verb::post) return Error(http::status::method_not_allowed, "POST");
    decision.route = Route::kPoll;
  } else if (path.substr(0, kApiPrefix.size()) == kApiPrefix) {
    // For example "/api/foo" gets 404 here instead of being looked up as a web file.
    return Error(http::status::not_found);
  } else {
    // The query of a web file must parse but is not kept.
    if (!ParseQueryString(query)) return Error(http::status::bad_request);
    // Whether the file exists decides first (404), then the method (405).
    decision.route = Route::kWebFile;
    decision.path = std::string(path);
    // Only the method's verdict is recorded, so the caller can answer 404 for a missing file
    // before 405.
    decision.web_method_allowed = reading;
    decision.allow = "GET, HEAD";
  }
  return decision;
}

}  // namespace keeper
