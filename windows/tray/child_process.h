// One program started without a console window, its output drained by a
// thread that keeps the last line (the one a failing program ends with).
#pragma once

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "windows/tray/unique_handle.h"

namespace tray {

class ChildProcess {
 public:
  // job: the tray's job object, so that the program ends with the tray.
  ChildProcess(std::wstring path, HANDLE job);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  // False when it cannot start; last_line() then says why.
  bool start();
  bool running() const { return static_cast<bool>(process_); }
  HANDLE process() const { return process_.get(); }
  // Collects an exited program: its output thread ends, its handles close.
  void collect();
  // Asks for a Ctrl-C stop (the same a user's Ctrl-C gives); returns at once.
  void request_stop();
  // Waits until the program has ended, ending it hard after the deadline (a tick count).
  void finish_stop(ULONGLONG deadline);
  std::wstring last_line() const;
  // How the last collected run ended.
  DWORD exit_code() const { return exit_code_; }

 private:
  // Shared with the thread that drains the output: a process that the program
  // started may hold the pipe open longer than the program lives.
  struct OutputTail {
    std::mutex mutex;
    std::wstring line;
    UniqueHandle drained{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  };
  static void drain(HANDLE pipe, OutputTail& tail);
  static void set_line(OutputTail& tail, std::wstring line);

  std::wstring path_;
  HANDLE job_;
  UniqueHandle process_;
  DWORD process_id_ = 0;
  DWORD exit_code_ = 0;
  std::shared_ptr<OutputTail> tail_ = std::make_shared<OutputTail>();
};

}  // namespace tray
