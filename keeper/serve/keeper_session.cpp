#include "keeper/serve/keeper_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "keeper/formats/csv_export.h"
#include "keeper/formats/history_json.h"
#include "keeper/formats/metrics_text.h"
#include "keeper/formats/series_json.h"
#include "keeper/formats/status_json.h"
#include "keeper/serve/keeper_routes.h"
#include "keeper/serve/server_limits.h"
#include "keeper/serve/static_files.h"

namespace keeper {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

constexpr char kJsonType[] = "application/json";
constexpr char kCsvType[] = "text/csv; charset=utf-8";
constexpr char kCsvDisposition[] = "attachment; filename=\"readings.csv\"";

class Session : public Evictable, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ServerState> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->connections;
  }
  ~Session() override {
    StopWaiting();
    --shared_->connections;
  }

  void Read() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeadBytes);
    parser_->body_limit(kMaxRequestBodyBytes);
    stream_.expires_after(kIdleTimeout);
    StopWaiting();
    waiting_ = shared_->waiting.insert(shared_->waiting.end(), weak_from_this());
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->Guarded([&] { self->OnRead(error); });
                     });
  }

  // The pending read ends with operation_aborted, and the session with it.
  void Evict() override {
    StopWaiting();
    stream_.close();
  }

 private:
  // Runs one step of serving; whatever it throws ends this connection alone.
  template <class Step>
  void Guarded(Step step) {
    try {
      step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "closing a connection after an error while serving it: %s\n", e.what());
      std::fflush(stderr);
      Close();
    }
  }

  void StopWaiting() {
    if (!waiting_) return;
    shared_->waiting.erase(*waiting_);
    waiting_.reset();
  }

  void OnRead(beast::error_code error) {
    StopWaiting();
    if (error == http::error::end_of_stream || error == beast::error::timeout ||
        error == asio::error::operation_aborted || error == asio::error::connection_reset ||
        error == asio::error::eof) {
      return Close();
    }
    if (error) {
      keep_alive_ = false;
      if (error == http::error::header_limit) {
        return SendText(http::status::request_header_fields_too_large);
      }
      if (error == http::error::body_limit) return SendText(http::status::payload_too_large);
      return SendText(http::status::bad_request);
    }
    const auto& request = parser_->get();
    keep_alive_ = request.keep_alive();
    version_ = request.version();
    head_ = request.method() == http::verb::head;
    const RouteDecision decision = RouteRequest(request.base(), shared_->port);
    switch (decision.route) {
      case Route::kError:
        if (!decision.reason.empty()) return SendReason(decision.error, decision.reason);
        return SendText(decision.error, decision.allow);
      case Route::kWebFile:
        return SendWebFile(decision);
      case Route::kMetrics:
        return SendMetrics();
      case Route::kHistory:
        return SendReadings(decision.range, kHistoryJson, kJsonType, nullptr);
      case Route::kSeries:
        return SendSeries(decision.range);
      case Route::kExport:
        return SendReadings(decision.range, kCsvReadings, kCsvType, kCsvDisposition);
      case Route::kPoll:
        return PollNow();
      case Route::kStatus:
        return SendStatus();
    }
  }

  template <class Body>
  void Prepare(http::response<Body>& response, const char* content_type) {
    response.version(version_);
    response.keep_alive(keep_alive_);
    response.set(http::field::server, "dosebridge-keeper");
    response.set(http::field::content_type, content_type);
    response.set(http::field::cache_control, "no-store");
    response.set("X-Content-Type-Options", "nosniff");
  }

  void Send(std::shared_ptr<http::response<http::string_body>> response) {
    if (head_) {
      response->prepare_payload();
      response->body().clear();  // the length of the body stays announced
    } else {
      response->prepare_payload();
    }
    stream_.expires_after(kIdleTimeout);
    http::async_write(stream_, *response,
                      [self = shared_from_this(), response](beast::error_code error, std::size_t) {
                        self->AfterWrite(error);
                      });
  }

  void SendText(http::status status, const std::string& allow = {}) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(status);
    Prepare(*response, "text/plain; charset=utf-8");
    if (!allow.empty()) response->set(http::field::allow, allow);
    response->body() =
        std::to_string(response->result_int()) + " " + std::string(response->reason()) + "\n";
    Send(response);
  }

  // A client error with its one-line reason.
  void SendReason(http::status status, const std::string& reason) {
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(status);
    Prepare(*response, "text/plain; charset=utf-8");
    response->body() = reason + "\n";
    Send(response);
  }

  void SendSeries(const RangeQuery& range) {
    SeriesAnswer answer;
    try {
      answer = shared_->reader.Get()->Series({range.from, range.to, range.points});
    } catch (const StoreOpenError& e) {
      if (e.not_keeper_database()) return SendText(http::status::internal_server_error);
      // Nothing kept yet: an empty answer.
      answer.from = range.from.value_or(0);
      answer.to = range.to.value_or(answer.from);
    } catch (const SqliteError&) {
      shared_->reader.Drop();
      return SendText(http::status::service_unavailable);
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(http::status::ok);
    Prepare(*response, kJsonType);
    response->body() = SeriesJson(answer);
    Send(response);
  }

  void SendWebFile(const RouteDecision& decision) {
    auto file = ReadWebFile(shared_->settings.web_dir, decision.path);
    if (!file) return SendText(http::status::not_found);
    if (!decision.web_method_allowed) {
      return SendText(http::status::method_not_allowed, decision.allow);
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(http::status::ok);
    Prepare(*response, file->content_type.c_str());
    response->body() = std::move(file->content);
    Send(response);
  }

  void SendMetrics() {
    std::vector<SerialSummary> summaries;
    try {
      summaries = shared_->reader.Get()->Summaries();
    } catch (const SqliteError&) {
      shared_->reader.Drop();
    } catch (const std::exception&) {
      // No database yet, or none to read now: the poll counters still tell.
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(http::status::ok);
    Prepare(*response, kMetricsContentType);
    MetricsContext context{shared_->settings.unit, {}};
    for (const auto& [serial, state] : shared_->alerts.States()) {
      context.alerts[serial] = SerialAlertCount{state.active, state.started};
    }
    response->body() = MetricsText(summaries, shared_->poller.Counters(), context);
    Send(response);
  }

  void SendStatus() {
    KeeperStatus status;
    try {
      status.devices = shared_->reader.Get()->Summaries();
    } catch (const SqliteError&) {
      shared_->reader.Drop();
    } catch (const std::exception&) {
      // No database yet, or none to read now: no devices to show.
    }
    status.unit = shared_->settings.unit;
    status.alert_above = shared_->alerts.thresholds().above;
    status.alert_rise = shared_->alerts.thresholds().rise;
    status.last_poll = shared_->last_poll->Last();
    for (const auto& [serial, state] : shared_->alerts.States()) {
      if (state.active) status.alerting.insert(serial);
    }
    auto response = std::make_shared<http::response<http::string_body>>();
    response->result(http::status::ok);
    Prepare(*response, kJsonType);
    response->body() = StatusJson(status);
    Send(response);
  }

  // The readings of a range, history or CSV alike.
  void SendReadings(const RangeQuery& range, const ReadingsFormat& format, const char* content_type,
                    const char* disposition) {
    std::shared_ptr<ReadingPieceWriter> writer;
    try {
      store_ = shared_->reader.Get();
      writer = std::make_shared<ReadingPieceWriter>(
          store_->History(range.from.value_or(kEarliestTime), range.to.value_or(kLatestTime)),
          format);
    } catch (const StoreOpenError& e) {
      if (e.not_keeper_database()) return SendText(http::status::internal_server_error);
      // Nothing kept yet: an empty list.
      auto response = std::make_shared<http::response<http::string_body>>();
      response->result(http::status::ok);
      Prepare(*response, content_type);
      if (disposition) response->set(http::field::content_disposition, disposition);
      response->body() = EmptyReadings(format);
      return Send(response);
    } catch (const SqliteError&) {
      shared_->reader.Drop();
      return SendText(http::status::service_unavailable);
    }
    next_piece_ = [writer](std::string* piece) { return writer->NextPiece(piece); };
    StartPieces(content_type, disposition);
  }

  // Chunked, a piece at a time from next_piece_: a long answer never sits in
  // memory whole, and each piece reads the database on its own.
  void StartPieces(const char* content_type, const char* disposition) {
    header_.emplace();
    header_->result(http::status::ok);
    Prepare(*header_, content_type);
    if (disposition) header_->set(http::field::content_disposition, disposition);
    header_->chunked(true);
    serializer_.emplace(*header_);
    stream_.expires_after(kIdleTimeout);
    http::async_write_header(stream_, *serializer_,
                             [self = shared_from_this()](beast::error_code error, std::size_t) {
                               if (error) return self->Close();
                               self->Guarded([&] { self->WritePiece(); });
                             });
  }

  void WritePiece() {
    stream_.expires_after(kIdleTimeout);
    bool more = false;
    try {
      more = next_piece_(&piece_);
    } catch (const SqliteError&) {
      // The client sees a truncated body: no last chunk, and the connection ends.
      shared_->reader.Drop();
      return Close();
    }
    if (!more) {
      next_piece_ = nullptr;
      store_.reset();
      return asio::async_write(stream_, http::make_chunk_last(),
                               [self = shared_from_this()](beast::error_code error, std::size_t) {
                                 self->AfterWrite(error);
                               });
    }
    asio::async_write(stream_, http::make_chunk(asio::buffer(piece_)),
                      [self = shared_from_this()](beast::error_code error, std::size_t) {
                        if (error) return self->Close();
                        self->Guarded([&] { self->WritePiece(); });
                      });
  }

  void PollNow() {
    shared_->poller.RequestPoll([self = shared_from_this()](const PollResult& result) mutable {
      // Called on the poll thread: answer on the server's, and hand the session
      // over with the answer, so that it ends there too (it counts connections).
      const auto executor = self->stream_.get_executor();
      asio::post(executor, [self = std::move(self), result] {
        self->Guarded([&] { self->SendPollResult(result); });
      });
    });
  }

  void SendPollResult(const PollResult& result) {
    nlohmann::ordered_json body;
    body["Status"] = std::to_string(result.status);
    body["Stored"] = std::to_string(result.stored);
    body["Kept"] = std::to_string(result.kept);
    auto response = std::make_shared<http::response<http::string_body>>();
    // Readings that are not on disk yet are not safe: say so plainly.
    if (!result.store_error.empty()) body["Error"] = result.store_error;
    response->result(result.store_error.empty() ? http::status::ok
                                                : http::status::service_unavailable);
    Prepare(*response, kJsonType);
    // The error names the database's path, which need not be UTF-8.
    response->body() = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    Send(response);
  }

  void AfterWrite(beast::error_code error) {
    if (error || !keep_alive_) return Close();
    Guarded([&] { Read(); });
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ServerState> shared_;
  std::optional<std::list<std::weak_ptr<Evictable>>::iterator> waiting_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  std::shared_ptr<ReadingStore> store_;  // held while a streamed answer reads it
  std::function<bool(std::string*)> next_piece_;
  std::optional<http::response<http::empty_body>> header_;
  std::optional<http::response_serializer<http::empty_body>> serializer_;
  std::string piece_;
};

}  // namespace

void StartSession(tcp::socket socket, std::shared_ptr<ServerState> shared) {
  std::make_shared<Session>(std::move(socket), std::move(shared))->Read();
}

}  // namespace keeper
