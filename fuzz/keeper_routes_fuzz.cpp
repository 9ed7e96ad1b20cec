// The keeper's routing on arbitrary request heads, carried through to a real
// store and web folder in a temporary folder: a range that the routes let
// through is one that the store answers, and no path reaches a file outside
// the web folder.
#include <boost/beast/http/message.hpp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "keeper/serve/keeper_routes.h"
#include "keeper/serve/static_files.h"
#include "keeper/store/reading_store.h"

namespace {

namespace http = boost::beast::http;

constexpr unsigned short kListenPort = 5001;
constexpr char kOutsideContent[] = "outside the web folder";
constexpr std::int64_t kFirstTime = 1396440000;
constexpr int kReadings = 50;

void Check(bool condition) {
  if (!condition) std::abort();
}

// A web folder with one page, a file beside it that must stay out of reach,
// and a database of a few readings of two devices.
struct Scene {
  std::filesystem::path root;
  std::string web_dir;
  keeper::ReadingStore store;

  static Scene& Get() {
    static Scene scene(MakeRoot());
    return scene;
  }

  ~Scene() {
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }

 private:
  explicit Scene(std::filesystem::path folder)
      : root(std::move(folder)),
        web_dir((root / "web").string()),
        store(keeper::ReadingStore::OpenForKeeping((root / "readings.sqlite3").string())) {
    std::filesystem::create_directories(root / "web");
    std::ofstream(root / "web" / "index.html") << "<!doctype html>";
    std::ofstream(root / "secret.txt") << kOutsideContent;
    std::vector<keeper::Reading> readings;
    for (int i = 0; i < kReadings; ++i) {
      const std::string serial = i % 2 ? "0123456789abcd" : "fedcba98765432";
      readings.push_back({serial, i % 128, kFirstTime + 3600 * i, "0.12", 0.12, 60});
    }
    store.Keep(readings);
  }

  static std::filesystem::path MakeRoot() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "keeper-routes-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr);
    return pattern;
  }
};

const http::verb kMethods[] = {http::verb::get, http::verb::head, http::verb::post, http::verb::put,
                               http::verb::options};
const char* const kHosts[] = {"127.0.0.1:5001", "localhost:5001", "[::1]:5001", "example.com", ""};

}  // namespace

// The first byte picks the method and the Host field; the rest is the target.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size < 1) return 0;
  Scene& scene = Scene::Get();
  http::request_header<> request;
  request.method(kMethods[bytes[0] % std::size(kMethods)]);
  const char* host = kHosts[(bytes[0] / std::size(kMethods)) % std::size(kHosts)];
  if (*host) request.set(http::field::host, host);
  request.target(std::string(reinterpret_cast<const char*>(bytes + 1), size - 1));

  const keeper::RouteDecision decision = keeper::RouteRequest(request, kListenPort);
  switch (decision.route) {
    case keeper::Route::kError:
      Check(decision.error != http::status::ok);
      break;
    case keeper::Route::kWebFile: {
      const auto file = keeper::ReadWebFile(scene.web_dir, decision.path);
      if (file) Check(file->content != kOutsideContent);
      break;
    }
    case keeper::Route::kSeries: {
      const keeper::RangeQuery& range = decision.range;
      if (range.from && range.to) Check(*range.from < *range.to);
      const keeper::SeriesAnswer answer = scene.store.Series({range.from, range.to, range.points});
      for (const keeper::SerialSeries& series : answer.series) Check(!series.buckets.empty());
      break;
    }
    case keeper::Route::kHistory:
    case keeper::Route::kExport: {
      const keeper::RangeQuery& range = decision.range;
      const std::int64_t from = range.from.value_or(keeper::kEarliestTime);
      const std::int64_t to = range.to.value_or(keeper::kLatestTime);
      keeper::HistoryCursor cursor = scene.store.History(from, to);
      keeper::Reading reading;
      while (cursor.Next(&reading)) Check(reading.time >= from && reading.time < to);
      break;
    }
    case keeper::Route::kPoll:
      Check(request.method() == http::verb::post);
      break;
    case keeper::Route::kMetrics:
    case keeper::Route::kStatus:
      break;
  }
  return 0;
}
