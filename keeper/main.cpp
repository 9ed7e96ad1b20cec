// dosebridge-keeper: keeps every reading of the dosebridge service in SQLite,
// and serves the history, the viewer and metrics.
#include <boost/asio/io_context.hpp>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "keeper/alert/alert_monitor.h"
#include "keeper/alert/desktop_notifier.h"
#include "keeper/cli/config_file.h"
#include "keeper/cli/default_paths.h"
#include "keeper/cli/options.h"
#include "keeper/cli/utf8_arguments.h"
#include "keeper/formats/csv_export.h"
#include "keeper/mqtt/home_assistant_bridge.h"
#include "keeper/poll/poller.h"
#include "keeper/poll/service_client.h"
#include "keeper/serve/keeper_server.h"
#include "keeper/stop_requests.h"
#include "keeper/store/reading_store.h"

namespace {

constexpr int kExitBadOptions = 2;
constexpr int kExitFailure = 1;

int Export(const keeper::KeeperOptions& options, const std::string& db_path) {
  std::error_code missing;
  if (!std::filesystem::exists(std::filesystem::u8path(db_path), missing) && !missing) {
    // Before the first poll nothing is kept: an empty history, and no file made.
    std::fprintf(stderr, "dosebridge-keeper: nothing kept yet (%s does not exist)\n",
                 db_path.c_str());
    keeper::WriteCsvHeader(std::cout);
    std::cout.flush();
    return std::cout ? 0 : kExitFailure;
  }
  try {
    keeper::ReadingStore store = keeper::ReadingStore::OpenForReading(db_path);
    store.CheckIntact();  // rather no CSV than one that stops halfway
    keeper::HistoryCursor cursor =
        store.History(options.since, options.to.value_or(keeper::kLatestTime));
    std::ios::sync_with_stdio(false);
    keeper::WriteCsv(std::move(cursor), std::cout);
    std::cout.flush();
    if (!std::cout) {
      std::fprintf(stderr, "dosebridge-keeper: cannot write the CSV\n");
      return kExitFailure;
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dosebridge-keeper: %s\n", e.what());
    return kExitFailure;
  }
}

// Runs the server's loop until a stop signal. Sessions catch their own
// errors; anything else a handler throws is logged and the loop goes on.
void RunUntilStopped(boost::asio::io_context& io) {
  for (;;) {
    try {
      io.run();
      return;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "error while serving, serving goes on: %s\n", e.what());
      std::fflush(stderr);
    }
  }
}

int Keep(const keeper::KeeperOptions& options, const std::string& db_path) {
  std::unique_ptr<keeper::ReadingStore> store;
  try {
    store = std::make_unique<keeper::ReadingStore>(keeper::ReadingStore::OpenForKeeping(db_path));
  } catch (const keeper::StoreOpenError& e) {
    if (e.not_keeper_database()) {
      std::fprintf(stderr, "dosebridge-keeper: %s; leaving it untouched\n", e.what());
      return kExitFailure;
    }
    std::fprintf(stderr, "cannot open the database now, will retry at each poll: %s\n", e.what());
  }
  const std::string web_dir = options.web_dir.empty() ? keeper::DefaultWebDir() : options.web_dir;
  if (web_dir.empty()) std::fprintf(stderr, "no viewer files found: / answers 404\n");

  // Before the poller, so that they outlive its thread.
  const keeper::AlertThresholds thresholds{options.alert_above, options.alert_rise,
                                           options.alert_hysteresis};
  std::unique_ptr<keeper::DesktopNotifier> desktop;
  std::vector<keeper::AlertNotifier*> notifiers;
  if (thresholds.Any()) {
    desktop = std::make_unique<keeper::DesktopNotifier>();
    notifiers.push_back(desktop.get());
  }
  keeper::AlertMonitor alerts(thresholds, db_path, options.unit, notifiers);

  std::unique_ptr<keeper::HomeAssistantBridge> home_assistant;
  if (options.mqtt) {
    try {
      keeper::HomeAssistantBridge::AlertQuery alert_query;
      if (thresholds.Any()) {
        alert_query = [&alerts](const std::string& serial) { return alerts.Active(serial); };
      }
      home_assistant = std::make_unique<keeper::HomeAssistantBridge>(*options.mqtt, options.unit,
                                                                     std::move(alert_query));
      home_assistant->LoadStored(db_path);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "dosebridge-keeper: %s\n", e.what());
      return kExitFailure;
    }
  }
  boost::asio::io_context io;
  keeper::Poller poller(std::make_unique<keeper::ServiceClient>(options.service), db_path,
                        std::move(store), options.every);
  poller.AddListener(&alerts);
  std::unique_ptr<keeper::KeeperServer> server;
  try {
    server = std::make_unique<keeper::KeeperServer>(
        io, options.listen, keeper::ServerSettings{web_dir, db_path, options.unit}, poller, alerts);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dosebridge-keeper: %s\n", e.what());
    return kExitFailure;
  }
  // Catch the stop requests before saying we serve: whoever waits for that
  // line may stop us right after it.
  keeper::StopRequests stop_requests(io, [&] {
    server->Stop();
    io.stop();
  });
  std::fprintf(stderr, "keeping readings in %s; serving %s\n", db_path.c_str(),
               server->Url().c_str());
  std::fflush(stderr);

  if (home_assistant) {
    poller.AddListener(home_assistant.get());
    home_assistant->SetPollRequest(
        [&poller] { poller.RequestPoll([](const keeper::PollResult&) {}); });
    home_assistant->Start();
  }
  poller.Start();
  RunUntilStopped(io);
  poller.Stop();
  if (home_assistant) home_assistant->Stop();
  stop_requests.Stopped();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Paths may hold any letters: the options are read as UTF-8 on every platform.
  std::vector<std::string> arguments = keeper::Utf8Arguments(argc, argv);
  std::vector<char*> utf8_argv{argv[0]};
  for (std::string& argument : arguments) utf8_argv.push_back(argument.data());
  utf8_argv.push_back(nullptr);
  const int utf8_argc = static_cast<int>(utf8_argv.size() - 1);
  // The command line alone first: it names the file, and --help and
  // --version answer whatever the file holds.
  const keeper::ParsedOptions command_line = keeper::ParseOptions(utf8_argc, utf8_argv.data());
  if (!command_line.error.empty()) {
    std::fprintf(stderr, "dosebridge-keeper: %s\n%s", command_line.error.c_str(),
                 keeper::UsageText().c_str());
    return kExitBadOptions;
  }
  if (command_line.options.mode == keeper::KeeperOptions::Mode::kHelp) {
    std::fputs(keeper::UsageText().c_str(), stdout);
    return 0;
  }
  if (command_line.options.mode == keeper::KeeperOptions::Mode::kVersion) {
    std::printf("dosebridge-keeper %s\n", DOSEBRIDGE_VERSION);
    return 0;
  }
  const std::string& named = command_line.options.config_path;
  const keeper::ReadConfig config =
      keeper::ReadConfigFile(named.empty() ? keeper::DefaultConfigPath() : named, !named.empty());
  if (!config.error.empty()) {
    std::fprintf(stderr, "%s\n", config.error.c_str());
    return kExitBadOptions;
  }
  const keeper::ParsedOptions parsed =
      keeper::ParseOptions(utf8_argc, utf8_argv.data(), config.file);
  if (!parsed.error.empty()) {
    // A bad file gets one line naming it; a bad command line gets the usage too.
    std::fprintf(stderr, "%s%s\n%s",
                 parsed.error_in_file ? "" : "dosebridge-keeper: ", parsed.error.c_str(),
                 parsed.error_in_file ? "" : keeper::UsageText().c_str());
    return kExitBadOptions;
  }
  const keeper::KeeperOptions& options = parsed.options;
  const std::string db_path =
      options.db_path.empty() ? keeper::DefaultDatabasePath() : options.db_path;
  if (options.mode == keeper::KeeperOptions::Mode::kExport) return Export(options, db_path);
  return Keep(options, db_path);
}
