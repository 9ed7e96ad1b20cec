/*
 * Starts one program with its output and errors on a pipe and its input on NUL, passes it only
 * those handles, and puts it in the tray's job before it runs. A detached thread reads the pipe
 * and keeps the newest line in an OutputTail that it shares with the object. Stopping takes two
 * calls: request_stop sends Ctrl-C through the program's console, then finish_stop waits until a
 * deadline and ends the program hard. collect waits briefly for the output thread, records the
 * exit code and drops the process handle, after which running() is false.
 */
#include "windows/tray/child_process.h"

#include <memory>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "windows/tray/wide_text.h"

namespace tray {
namespace {

constexpr DWORD kReadChunk = 4096;
// A program that ignores Ctrl-C this long is ended hard; the exit code says so.
constexpr UINT kHardStopExitCode = 1;
// Caps both the unfinished line that drain holds (in bytes) and the stored line (in wide
// characters).
constexpr std::size_t kMaxKeptLine = 512;
// How long the last output may trail the program's exit.
constexpr DWORD kDrainWait = 2000;

// Asks the system for the error's text in a buffer it allocates, which owned frees. Trailing CR,
// LF and spaces are removed, so the text fits inside a one-line message; "error 5" is used when
// the system has no text.
std::wstring system_message(DWORD error) {
  wchar_t* text = nullptr;
  FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  const std::unique_ptr<wchar_t, LocalFreer> owned(text);
  std::wstring message = text ? text : L"error " + std::to_wstring(error);
  while (!message.empty() &&
         (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
    message.pop_back();
  return message;
}

struct AttributeListDeleter {
  // Only clears the list's contents: its memory belongs to list_memory, which is declared earlier
  // in start() and so outlives this deleter.
  void operator()(LPPROC_THREAD_ATTRIBUTE_LIST list) const { DeleteProcThreadAttributeList(list); }
};

}  // namespace

ChildProcess::ChildProcess(std::wstring path, HANDLE job) : path_(std::move(path)), job_(job) {}

// If the program is still running, Ctrl-C is requested and finish_stop is given the current tick
// as its deadline, so finish_stop ends the program hard unless it has already exited.
ChildProcess::~ChildProcess() {
  if (running()) {
    request_stop();
    finish_stop(GetTickCount64());
  }
  collect();
}

// collect comes first, so that a previous run's handles close and its exit code is kept. The new
// tail leaves any older drain thread writing only to the tail it still owns.
bool ChildProcess::start() {
  collect();
  tail_ = std::make_shared<OutputTail>();
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inheritable, 0)) {
    set_line(*tail_, L"cannot make a pipe: " + system_message(GetLastError()));
    return false;
  }
  UniqueHandle reader(read_end), writer(write_end);
  // The read end stays with the tray only; otherwise the program would also hold a handle to it.
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  UniqueHandle nul(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inheritable, OPEN_EXISTING, 0, nullptr));

  // The program inherits these two handles and no other the tray holds.
  HANDLE inherited[] = {nul.get(), write_end};
  // If NUL could not be opened, the list carries the write end alone and standard input stays
  // null.
  const DWORD inherited_count = nul ? 2 : 1;
  if (!nul) inherited[0] = write_end;
  SIZE_T list_size = 0;
  // This first call only reports the size the list needs.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<unsigned char> list_memory(list_size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &list_size)) {
    set_line(*tail_, L"cannot list the handles to pass: " + system_message(GetLastError()));
    return false;
  }
  const std::unique_ptr<_PROC_THREAD_ATTRIBUTE_LIST, AttributeListDeleter> attribute_list(
      attributes);
  // With this list, the TRUE passed to CreateProcessW below makes only these handles inheritable,
  // not every inheritable handle the tray holds.
  UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                            inherited_count * sizeof(HANDLE), nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = write_end;
  startup.StartupInfo.hStdError = write_end;
  startup.lpAttributeList = attributes;
  // Run from the program's own folder, where its files are.
  std::wstring folder = path_.substr(0, path_.find_last_of(L'\\'));
  std::wstring command_line = L"\"" + path_ + L"\"";
  PROCESS_INFORMATION info{};
  // Suspended until it is in the job: no moment in which it could outlive the tray.
  if (!CreateProcessW(path_.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                      CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT | CREATE_SUSPENDED |
                          EXTENDED_STARTUPINFO_PRESENT,
                      nullptr, folder.c_str(), &startup.StartupInfo, &info)) {
    set_line(*tail_, L"cannot start " + path_ + L": " + system_message(GetLastError()));
    return false;
  }
  const UniqueHandle thread(info.hThread);
  process_.reset(info.hProcess);
  process_id_ = info.dwProcessId;
  if (job_) AssignProcessToJobObject(job_, info.hProcess);
  ResumeThread(thread.get());
  writer.reset();  // the program now holds the only write end: its exit ends the reader
  // The thread takes its own copy of the tail and owns the read end. ReadFile fails once every
  // write end has closed, and then the thread signals drained.
  std::thread([tail = tail_, pipe = std::move(reader)]() {
    drain(pipe.get(), *tail);
    SetEvent(tail->drained.get());
  }).detach();
  return true;
}

// For example, reads of "a\r\nb\n" and then "\nc" set "a", then "b", then skip the empty line, and
// set "c" at the end of the pipe.
void ChildProcess::drain(HANDLE pipe, OutputTail& tail) {
  std::string pending;
  std::vector<char> chunk(kReadChunk);
  DWORD got = 0;
  while (ReadFile(pipe, chunk.data(), kReadChunk, &got, nullptr) && got > 0) {
    pending.append(chunk.data(), got);
    std::size_t end;
    while ((end = pending.find('\n')) != std::string::npos) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!line.empty()) set_line(tail, Widen(line));
    }
    // A run without a newline keeps only its last 512 bytes.
    if (pending.size() > kMaxKeptLine) pending.erase(0, pending.size() - kMaxKeptLine);
  }
  if (!pending.empty()) set_line(tail, Widen(pending));
}

void ChildProcess::collect() {
  if (!running()) return;
  // Waits at most two seconds, so that the last line is usually in place before the exit code is
  // read.
  WaitForSingleObject(tail_->drained.get(), kDrainWait);
  if (!GetExitCodeProcess(process_.get(), &exit_code_)) exit_code_ = 0;
  process_.reset();
  process_id_ = 0;
}

void ChildProcess::request_stop() {
  if (!running() || WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return;
  // A console event reaches only the processes of one console: borrow the program's.
  FreeConsole();
  if (AttachConsole(process_id_)) {
    // The tray's own handler (see main.cpp) keeps the event from stopping the tray.
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    FreeConsole();
  }
}

void ChildProcess::finish_stop(ULONGLONG deadline) {
  if (!running()) return;
  ULONGLONG now = GetTickCount64();
  // A deadline 5000 ms ahead waits up to 5000 ms; a deadline already passed waits 0 ms, which only
  // checks whether the program has exited.
  DWORD wait = now < deadline ? static_cast<DWORD>(deadline - now) : 0;
  if (WaitForSingleObject(process_.get(), wait) != WAIT_OBJECT_0) {
    TerminateProcess(process_.get(), kHardStopExitCode);
    // Waits until the program has ended, so that collect reads its final exit code.
    WaitForSingleObject(process_.get(), INFINITE);
  }
  collect();
}

void ChildProcess::set_line(OutputTail& tail, std::wstring line) {
  if (line.size() > kMaxKeptLine) line.resize(kMaxKeptLine);
  std::lock_guard<std::mutex> lock(tail.mutex);
  tail.line = std::move(line);
}

// Copies under the lock, because the drain thread may replace the line at the same moment.
std::wstring ChildProcess::last_line() const {
  std::lock_guard<std::mutex> lock(tail_->mutex);
  return tail_->line;
}

}  // namespace tray
