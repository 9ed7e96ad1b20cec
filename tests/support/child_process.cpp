#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/files.h"
#include "tests/support/wait_until.h"

namespace support {
namespace {

using namespace std::chrono_literals;

// Long enough for a sanitized binary to shut down under load.
constexpr auto kExitLimit = 30s;

// Sets NAME=value in `environment`, in place of any earlier value of NAME.
void SetVariable(std::vector<std::string>* environment, const std::string& setting) {
  const std::string prefix = setting.substr(0, setting.find('=') + 1);
  for (std::string& variable : *environment) {
    if (variable.compare(0, prefix.size(), prefix) == 0) {
      variable = setting;
      return;
    }
  }
  environment->push_back(setting);
}

// The test's own environment with the child's settings added.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& added) {
  std::vector<std::string> environment;
  for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
  for (const std::string& setting : added) SetVariable(&environment, setting);
  // A sanitizer runtime must not object to a preloaded simulator.
  const std::string asan = "ASAN_OPTIONS=";
  std::string options;
  for (const std::string& variable : environment) {
    if (variable.compare(0, asan.size(), asan) == 0) options = variable.substr(asan.size());
  }
  SetVariable(&environment, asan + options + ":verify_asan_link_order=0");
  return environment;
}

std::vector<char*> Pointers(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Closes on exec: only the copies on 1 and 2 reach the child's program.
int OpenOutput(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  return fd;
}

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  // Everything that allocates happens before the fork: between fork and exec
  // the child of a threaded test may only make async-signal-safe calls.
  std::vector<std::string> arguments{options.binary};
  arguments.insert(arguments.end(), options.arguments.begin(), options.arguments.end());
  const std::vector<std::string> environment = ChildEnvironment(options.environment);
  std::vector<char*> argv = Pointers(arguments);
  std::vector<char*> envp = Pointers(environment);
  const rlimit limit{static_cast<rlim_t>(options.max_open_files),
                     static_cast<rlim_t>(options.max_open_files)};
  const int out = OpenOutput(output_.path() + "/stdout");
  const int err = OpenOutput(output_.path() + "/stderr");
  pid_ = fork();
  if (pid_ == 0) {
    if (dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
    if (options.max_open_files > 0) setrlimit(RLIMIT_NOFILE, &limit);  // a plain system call
    execve(options.binary.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  close(err);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

ChildProcess::~ChildProcess() {
  if (!reaped_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
}

bool ChildProcess::Running() {
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  reaped_ = true;
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return false;
}

int ChildProcess::WaitForExit() {
  return WaitUntil([this] { return !Running(); }, kExitLimit) ? status_ : -1;
}

int ChildProcess::Stop(int signal_number) {
  if (!reaped_) kill(pid_, signal_number);
  return WaitForExit();
}

std::string ChildProcess::Stdout() const {
  return ReadFile(output_.path() + "/stdout");
}

std::string ChildProcess::Stderr() const {
  return ReadFile(output_.path() + "/stderr");
}

std::chrono::milliseconds ChildProcess::CpuTime() const {
  std::istringstream stat(ReadFile("/proc/" + std::to_string(pid_) + "/stat"));
  std::string field;
  // Skip to fields 14 and 15 (utime, stime); the name in field 2 has no blanks here.
  for (int i = 1; i < 14; ++i) stat >> field;
  long long user = 0, system = 0;
  stat >> user >> system;
  return std::chrono::milliseconds((user + system) * 1000 / sysconf(_SC_CLK_TCK));
}

int OpenDescriptorsOf(pid_t pid) {
  std::error_code error;
  int count = 0;
  for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", error), end;
       !error && it != end; it.increment(error)) {
    ++count;
  }
  return count;
}

}  // namespace support
