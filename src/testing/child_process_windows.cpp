// child_process_windows.cpp - programs started with CreateProcessW for the Windows tests.
#include "testing/child_process_windows.h"

std::wstring quotedArgument(const std::wstring& argument) {
  // Inside quotes, 2n backslashes before a quote are n backslashes and the quote ends the
  // argument, 2n+1 backslashes before it are n backslashes and a literal quote.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    return argument;
  }
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  return out + L"\"";
}

ChildProcess::ChildProcess(const ChildStart& start) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  BOOL inherit = FALSE;
  if (start.standardHandles) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = start.in;
    startup.hStdOutput = start.out;
    startup.hStdError = start.err;
    inherit = start.in != nullptr || start.out != nullptr || start.err != nullptr;
  }
  // CreateProcessW may write into the command line, so it gets a copy of its own.
  std::wstring commandLine = start.commandLine;
  std::wstring environment = start.environment;
  started_ = CreateProcessW(
      start.binary.empty() ? nullptr : start.binary.c_str(), commandLine.data(), nullptr, nullptr,
      inherit, start.flags, environment.empty() ? nullptr : environment.data(),
      start.workDir.empty() ? nullptr : start.workDir.c_str(), &startup, &info_);
  if (!started_) {
    startError_ = GetLastError();
    info_ = {};
  }
}

ChildProcess::~ChildProcess() {
  if (!started_) return;
  CloseHandle(info_.hThread);
  CloseHandle(info_.hProcess);
}

bool ChildProcess::wait(DWORD milliseconds) const {
  return started_ && WaitForSingleObject(info_.hProcess, milliseconds) == WAIT_OBJECT_0;
}

DWORD ChildProcess::exitCode() const {
  DWORD code = STILL_ACTIVE;
  if (started_) GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

void ChildProcess::terminate(UINT code) const {
  if (started_) TerminateProcess(info_.hProcess, code);
}
