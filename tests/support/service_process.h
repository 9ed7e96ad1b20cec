// Runs the real dosebridge binary, with the simulated dosimeter preloaded,
// on its fixed port localhost:5000.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/raw_socket.h"
#include "tests/support/temp_dir.h"

namespace support {

// Where the service listens: the first address that "localhost" resolves to.
inline const raw::Endpoint kService{"localhost", "5000"};

struct ServiceOptions {
  ServiceOptions(std::string sim = {})
      : sim_config(std::move(sim)) {}  // NOLINT: implicit on purpose

  std::string sim_config;   // the simulator's script
  bool preload_sim = true;  // false: the real hidapi
  std::vector<std::string> arguments;
  bool wait_until_listening = true;
  int max_open_files = 0;  // RLIMIT_NOFILE for the service; 0 leaves it
};

class ServiceProcess {
 public:
  explicit ServiceProcess(const ServiceOptions& options);

  int Stop(int signal_number) { return process_->Stop(signal_number); }
  int WaitForExit() { return process_->WaitForExit(); }
  // The simulator reads its script again at its next session.
  void RewriteSimConfig(const std::string& text);

  std::string Stdout() const { return process_->Stdout(); }
  std::string Stderr() const { return process_->Stderr(); }
  // The simulator's event trail ("open N", "send ...", "close N").
  std::string SimRecord() const;
  pid_t pid() const { return process_->pid(); }
  std::chrono::milliseconds CpuTime() const { return process_->CpuTime(); }
  int OpenDescriptors() const { return process_->OpenDescriptors(); }

 private:
  TempDir dir_;
  std::unique_ptr<ChildProcess> process_;
};

raw::Socket ConnectToService();
// Connects, sends the bytes and reads the whole reply; "<no end of stream>"
// follows unless the service closed right behind the reply's last byte.
std::string ExchangeWithService(const std::string& bytes);

}  // namespace support
