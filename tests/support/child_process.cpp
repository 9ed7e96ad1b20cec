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

}  // namespace

ChildProcess::ChildProcess(const ChildOptions& options) {
  const std::string out = output_.path() + "/stdout";
  const std::string err = output_.path() + "/stderr";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    dup2(open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    for (const std::string& setting : options.environment) {
      const std::size_t equals = setting.find('=');
      setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    // A sanitizer runtime must not object to a preloaded simulator.
    const char* asan = getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(asan ? asan : "") + ":verify_asan_link_order=0").c_str(),
           1);
    if (options.max_open_files > 0) {
      const rlimit limit{static_cast<rlim_t>(options.max_open_files),
                         static_cast<rlim_t>(options.max_open_files)};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    std::vector<char*> argv{const_cast<char*>(options.binary.c_str())};
    for (const std::string& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(options.binary.c_str(), argv.data());
    _exit(127);
  }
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
