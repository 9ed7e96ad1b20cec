#include "keeper/serve/keeper_session.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <ctime>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "keeper/alert/notice_board.h"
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
constexpr std::string_view kLastChunk = "0\r\n\r\n";
constexpr std::string_view kLineEnd = "\r\n";

std::vector<SerialSummary> Summaries(const std::shared_ptr<ReadingStore>& store) {
  return store->Summaries();
}

// One chunk of a chunked body: its size in hex, the bytes, a line end.
std::string Chunk(const std::string& bytes) {
  char size[sizeof(std::size_t) * 2 + 1];
  const auto end = std::to_chars(size, size + sizeof size, bytes.size(), 16).ptr;
  std::string chunk(size, end);
  chunk += kLineEnd;
  chunk += bytes;
  chunk += kLineEnd;
  return chunk;
}

// How a query of the shared reader went.
enum class ReadOutcome {
  kRead,
  kNoDatabase,  // nothing kept yet: an empty answer
  kNotOurs,     // the file is not the keeper's database: 500
  kNotMade,     // the file is empty or half made (a full disk): 503 with the reason
  kFailed,      // SQLite failed; the next request opens the database anew: 503
};

class Session : public Evictable, public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<ServerState> shared)
      : stream_(std::move(socket)), shared_(std::move(shared)) {
    ++shared_->connections;
  }
  ~Session() override {
    LeaveQueue();
    --(polling_ ? shared_->poll_waiters : shared_->connections);
  }

  void Read() {
    parser_.emplace();
    parser_->header_limit(kMaxRequestHeadBytes);
    parser_->body_limit(kMaxRequestBodyBytes);
    stream_.expires_after(kIdleTimeout);
    QueueIn(shared_->waiting);
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](beast::error_code error, std::size_t) {
                       self->Guarded([&] { self->OnRead(error); });
                     });
  }

  // The pending read or write ends with operation_aborted, and the session with it.
  void Evict() override {
    // A reply waiting in the kernel would hold its memory until the client
    // reads or the kernel gives up: a reset frees it at once, and tells the client.
    if (queue_ == &shared_->replying) {
      beast::error_code ignored;
      stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    }
    LeaveQueue();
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

  // Goes to the end of `queue`, leaving the one it was in: it made progress now.
  void QueueIn(std::list<QueuePlace>& queue) {
    const auto now = std::chrono::steady_clock::now();
    if (queue_ == &queue) {
      place_->since = now;
      queue.splice(queue.end(), queue, place_);
      return;
    }
    LeaveQueue();
    place_ = queue.insert(queue.end(), QueuePlace{weak_from_this(), now});
    queue_ = &queue;
  }

  void LeaveQueue() {
    if (!queue_) return;
    queue_->erase(place_);
    queue_ = nullptr;
  }

  void OnRead(beast::error_code error) {
    LeaveQueue();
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
    response->prepare_payload();
    if (head_) response->body().clear();  // the length of the body stays announced
    std::ostringstream head;
    head << response->base();
    WriteOut(head.str() + response->body(), &Session::AfterReply);
  }

  // Writes `bytes` as fast as the client takes them, then goes on with `then`.
  // Each bit taken renews the idle timeout, and puts this connection behind
  // those whose clients took nothing since: a slow reader is not cut, and at
  // the cap a stalled one is the first to make room.
  void WriteOut(std::string bytes, void (Session::*then)()) {
    out_ = std::move(bytes);
    out_written_ = 0;
    then_ = then;
    QueueIn(shared_->replying);
    WriteSome();
  }

  void WriteSome() {
    stream_.expires_after(kIdleTimeout);
    stream_.async_write_some(
        asio::buffer(out_.data() + out_written_, out_.size() - out_written_),
        [self = shared_from_this()](beast::error_code error, std::size_t written) {
          if (error) return self->Close();
          self->out_written_ += written;
          self->QueueIn(self->shared_->replying);
          if (self->out_written_ < self->out_.size()) return self->WriteSome();
          self->Guarded([&] { (self.get()->*self->then_)(); });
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

  // Runs `query` on the shared reader: what it read, or how it failed.
  template <class Result, class Query>
  ReadOutcome ReadWith(Query query, Result* result) {
    try {
      *result = query(shared_->reader.Get());
      return ReadOutcome::kRead;
    } catch (const StoreNotMadeError& e) {
      not_made_reason_ = e.what();
      return ReadOutcome::kNotMade;
    } catch (const StoreOpenError& e) {
      return e.not_keeper_database() ? ReadOutcome::kNotOurs : ReadOutcome::kNoDatabase;
    } catch (const SqliteError&) {
      shared_->reader.Drop();
      return ReadOutcome::kFailed;
    }
  }

  // Answers a failed read of a route that has nothing to show without it;
  // false when there is an answer to send.
  bool SentReadFailure(ReadOutcome outcome) {
    if (outcome == ReadOutcome::kNotOurs) {
      SendText(http::status::internal_server_error);
      return true;
    }
    if (outcome == ReadOutcome::kFailed) {
      SendText(http::status::service_unavailable);
      return true;
    }
    if (outcome == ReadOutcome::kNotMade) {
      SendReason(http::status::service_unavailable, not_made_reason_);
      return true;
    }
    return false;
  }

  void SendSeries(const RangeQuery& range) {
    SeriesAnswer answer;
    const ReadOutcome outcome = ReadWith(
        [&](const std::shared_ptr<ReadingStore>& store) {
          return store->Series({range.from, range.to, range.points});
        },
        &answer);
    if (SentReadFailure(outcome)) return;
    if (outcome == ReadOutcome::kNoDatabase) {
      answer.from = range.from.value_or(0);
      answer.to = range.to.value_or(answer.from);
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
    // Without a database to read, the poll counters still tell.
    std::vector<SerialSummary> summaries;
    ReadWith(Summaries, &summaries);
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
    // Without a database to read, no devices to show.
    KeeperStatus status;
    ReadWith(Summaries, &status.devices);
    status.unit = shared_->settings.unit;
    status.alert_above = shared_->alerts.thresholds().above;
    status.alert_rise = shared_->alerts.thresholds().rise;
    status.last_poll = shared_->last_poll->Last();
    status.now = static_cast<std::int64_t>(std::time(nullptr));
    for (const auto& [serial, state] : shared_->alerts.States()) {
      if (state.active) status.alerting.insert(serial);
    }
    for (const PostedNotice& posted : shared_->alerts.Notices()) {
      status.notices.push_back({posted.id, posted.notice.serial, posted.notice.started,
                                posted.notice.summary, posted.notice.body});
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
    const ReadOutcome outcome = ReadWith(
        [&](const std::shared_ptr<ReadingStore>& store) {
          store_ = store;
          return std::make_shared<ReadingPieceWriter>(
              store->History(range.from.value_or(kEarliestTime), range.to.value_or(kLatestTime)),
              format);
        },
        &writer);
    if (SentReadFailure(outcome)) return;
    if (outcome == ReadOutcome::kNoDatabase) {
      auto response = std::make_shared<http::response<http::string_body>>();
      response->result(http::status::ok);
      Prepare(*response, content_type);
      if (disposition) response->set(http::field::content_disposition, disposition);
      response->body() = EmptyReadings(format);
      return Send(response);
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
    std::ostringstream head;
    head << header_->base();
    WriteOut(head.str(), &Session::WritePiece);
  }

  void WritePiece() {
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
      return WriteOut(std::string(kLastChunk), &Session::AfterReply);
    }
    WriteOut(Chunk(piece_), &Session::WritePiece);
  }

  void PollNow() {
    if (shared_->poll_waiters >= kMaxPollWaiters) {
      return SendReason(http::status::service_unavailable,
                        "too many requests wait for a poll; ask again once it is over");
    }
    // While it waits, this connection holds no place under the cap.
    --shared_->connections;
    ++shared_->poll_waiters;
    polling_ = true;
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
    polling_ = false;
    --shared_->poll_waiters;
    ++shared_->connections;
    nlohmann::ordered_json body;
    body["Status"] = std::to_string(result.status);
    body["Stored"] = std::to_string(result.stored);
    body["Kept"] = result.kept ? nlohmann::ordered_json(std::to_string(*result.kept)) : nullptr;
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

  void AfterReply() {
    if (!keep_alive_) return Close();
    Read();
  }

  void Close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    stream_.close();
  }

  beast::tcp_stream stream_;
  std::shared_ptr<ServerState> shared_;
  std::list<QueuePlace>* queue_ = nullptr;  // waiting, replying or none
  std::list<QueuePlace>::iterator place_;   // in queue_
  bool polling_ = false;                    // counted among the poll waiters, not the connections
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool keep_alive_ = false;
  bool head_ = false;
  unsigned version_ = 11;
  std::shared_ptr<ReadingStore> store_;  // held while a streamed answer reads it
  std::string not_made_reason_;          // why the database cannot be read yet
  std::function<bool(std::string*)> next_piece_;
  std::optional<http::response<http::empty_body>> header_;
  std::string piece_;
  std::string out_;  // what is being written
  std::size_t out_written_ = 0;
  void (Session::*then_)() = nullptr;  // what follows once out_ is written
};

}  // namespace

void StartSession(tcp::socket socket, std::shared_ptr<ServerState> shared) {
  boost::system::error_code ignored;  // the system's size serves as well
  socket.set_option(asio::socket_base::send_buffer_size(kSendBufferBytes), ignored);
  std::make_shared<Session>(std::move(socket), std::move(shared))->Read();
}

}  // namespace keeper
