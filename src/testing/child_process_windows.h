// child_process_windows.h - a program that a Windows test starts with CreateProcessW, its
// handles closed when it goes.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>

// How a program is started.
struct ChildStart {
  // Its path, as CreateProcessW takes it; empty: the command line's first word.
  std::wstring binary{};
  std::wstring commandLine{};  // the whole command line, the program's own name first
  // STARTF_USESTDHANDLES: the child's standard handles are these. Where any of them is set, the
  // child inherits this process's inheritable handles; where none is, it inherits none, and
  // gets a console's.
  bool standardHandles = false;
  HANDLE in = nullptr, out = nullptr, err = nullptr;
  DWORD flags = 0;             // CREATE_NEW_CONSOLE, CREATE_UNICODE_ENVIRONMENT, ...
  std::wstring environment{};  // the block CREATE_UNICODE_ENVIRONMENT takes; empty: this process's
  std::filesystem::path workDir{};  // empty: this process's
};

// One argument quoted as CommandLineToArgvW and the C runtime split a command line, for
// ChildStart::commandLine.
std::wstring quotedArgument(const std::wstring& argument);

// A started program. The process goes on after this goes, unless it was terminated.
class ChildProcess {
 public:
  explicit ChildProcess(const ChildStart& start);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Whether CreateProcessW started it; when not, GetLastError's code of the start.
  bool started() const { return started_; }
  DWORD startError() const { return startError_; }

  HANDLE handle() const { return info_.hProcess; }
  DWORD id() const { return info_.dwProcessId; }

  // Waits at most `milliseconds` for it to end; returns whether it has.
  bool wait(DWORD milliseconds = INFINITE) const;
  // Its exit code, STILL_ACTIVE while it runs.
  DWORD exitCode() const;
  void terminate(UINT code) const;

 private:
  PROCESS_INFORMATION info_{};
  bool started_ = false;
  DWORD startError_ = 0;
};
