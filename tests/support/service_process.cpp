#include "tests/support/service_process.h"

#include <stdexcept>

#include "tests/support/files.h"

namespace support {
namespace {

using namespace std::chrono_literals;

constexpr auto kStartLimit = 10s;

}  // namespace

ServiceProcess::ServiceProcess(const ServiceOptions& options) {
  RewriteSimConfig(options.sim_config);
  ChildOptions child{DOSEBRIDGE_BINARY, options.arguments, {}, options.max_open_files};
  if (options.preload_sim) {
    child.environment = {std::string("LD_PRELOAD=") + SIM_LIBRARY,
                         "DOSEBRIDGE_SIM=" + dir_.path() + "/sim.conf"};
  }
  process_ = std::make_unique<ChildProcess>(child);
  if (options.wait_until_listening && !raw::WaitUntilListening(kService, kStartLimit)) {
    throw std::runtime_error("service did not start listening: " + Stderr());
  }
}

void ServiceProcess::RewriteSimConfig(const std::string& text) {
  WriteFile(dir_.path() + "/sim.conf", text + "\nrecord " + dir_.path() + "/sim.record\n");
}

std::string ServiceProcess::SimRecord() const {
  return ReadFile(dir_.path() + "/sim.record");
}

raw::Socket ConnectToService() {
  return raw::Connect(kService);
}

std::string ExchangeWithService(const std::string& bytes) {
  return raw::Exchange(kService, bytes);
}

}  // namespace support
