// A child process with its standard output and error in files; stopped and
// reaped when the owner goes away.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace support {

struct ChildOptions {
  std::string binary;
  std::vector<std::string> arguments;
  std::vector<std::string> environment;  // "NAME=value", added to the test's own
  int max_open_files = 0;                // RLIMIT_NOFILE for the child; 0 leaves it
};

// How many descriptors a process has open now: shows when a server has accepted.
int OpenDescriptorsOf(pid_t pid);

class ChildProcess {
 public:
  explicit ChildProcess(const ChildOptions& options);
  ChildProcess(const std::string& binary, const std::vector<std::string>& arguments,
               const std::vector<std::string>& environment = {})
      : ChildProcess(ChildOptions{binary, arguments, environment, 0}) {}
  ~ChildProcess();  // SIGKILL if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Sends the signal and waits: the exit status, 128 + the signal that ended
  // it, or -1 when it did not end in time.
  int Stop(int signal_number);
  int WaitForExit();
  bool Running();

  std::string Stdout() const;
  std::string Stderr() const;
  pid_t pid() const { return pid_; }
  // User plus system CPU time that the process has used so far.
  std::chrono::milliseconds CpuTime() const;
  int OpenDescriptors() const { return OpenDescriptorsOf(pid_); }

 private:
  TempDir output_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace support
