// tool_process_windows.cpp - starts the built tool for the end-to-end tests with CreateProcessW,
// its standard output and error in files, and reads local time as the tool does.
#include <stdlib.h>
#include <time.h>
#include <windows.h>

#include <cwctype>
#include <filesystem>
#include <map>

#include "testing/child_process_windows.h"
#include "text/wtf8.h"
#include "tool_run.h"

namespace {

// Environment names are case-insensitive on Windows: "Path" and "PATH" are one variable.
struct NoCase {
  bool operator()(const std::wstring& a, const std::wstring& b) const {
    return _wcsicmp(a.c_str(), b.c_str()) < 0;
  }
};

// This process's environment with `env` set over it, as the block CreateProcessW takes with
// CREATE_UNICODE_ENVIRONMENT: NAME=VALUE strings, each ended by a NUL, the block by another.
std::wstring environmentBlock(const Environment& env) {
  std::map<std::wstring, std::wstring, NoCase> variables;
  wchar_t* strings = GetEnvironmentStringsW();
  for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
    std::wstring text = entry;
    // Entries such as "=C:=C:\dir" (a drive's current folder) keep their leading "=".
    size_t equals = text.find(L'=', 1);
    if (equals == std::wstring::npos) continue;
    variables[text.substr(0, equals)] = text.substr(equals + 1);
  }
  FreeEnvironmentStringsW(strings);
  for (const auto& [name, value] : env) variables[utf16FromWtf8(name)] = utf16FromWtf8(value);
  std::wstring block;
  for (const auto& [name, value] : variables) block += name + L"=" + value + L'\0';
  return block + L'\0';
}

HANDLE inheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                     disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

void useTimeZone(const char* zone) {
  // Both the C runtime's copy of the environment (which _tzset reads) and the process's (which
  // the tool inherits).
  _putenv_s("TZ", zone);
  SetEnvironmentVariableW(L"TZ", utf16FromWtf8(zone).c_str());
  _tzset();
}

namespace {

// Starts the tool with these standard handles, which must be inheritable, and waits for it.
int startAndWait(const std::string& workDir, const Environment& env,
                 const std::vector<std::string>& args, HANDLE in, HANDLE out, HANDLE err) {
  const std::wstring binary = std::filesystem::absolute(MODTIDY_BINARY).wstring();
  std::wstring commandLine = quotedArgument(binary);
  for (const std::string& arg : args) commandLine += L" " + quotedArgument(utf16FromWtf8(arg));
  const ChildProcess process({.binary = binary,
                              .commandLine = commandLine,
                              .standardHandles = true,
                              .in = in,
                              .out = out,
                              .err = err,
                              .flags = CREATE_UNICODE_ENVIRONMENT,
                              .environment = environmentBlock(env),
                              .workDir = fsPath(workDir)});
  if (!process.started()) {
    ADD_FAILURE() << "CreateProcessW " << wtf8FromUtf16(binary) << ": error "
                  << process.startError();
    return -1;
  }
  process.wait();
  const DWORD code = process.exitCode();
  // An unhandled exception ends a process with its NTSTATUS (0xC0000005 and the like), as a
  // signal ends one on Linux.
  return code >= 0xC0000000 ? -1 : static_cast<int>(code);
}

}  // namespace

int runToolProcess(const std::string& workDir, const Environment& env,
                   const std::vector<std::string>& args, const std::string& outPath,
                   const std::string& errPath) {
  HANDLE in = inheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  HANDLE out = inheritableFile(fsPath(outPath).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  HANDLE err = inheritableFile(fsPath(errPath).wstring(), GENERIC_WRITE, CREATE_ALWAYS);
  int status = -1;
  if (in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE) {
    status = startAndWait(workDir, env, args, in, out, err);
  } else {
    ADD_FAILURE() << "CreateFileW for the tool's standard handles: error " << GetLastError();
  }
  for (HANDLE handle : {in, out, err}) {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
  return status;
}

int runToolIntoClosedPipe(const std::string& workDir) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE reading = nullptr, writing = nullptr;
  if (!CreatePipe(&reading, &writing, &inherit, 0)) {
    ADD_FAILURE() << "CreatePipe: error " << GetLastError();
    return -1;
  }
  CloseHandle(reading);  // nobody reads the log: a write fails with ERROR_NO_DATA
  HANDLE nul = inheritableFile(L"NUL", GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  const int status = startAndWait(workDir, {}, {}, nul, nul, writing);
  CloseHandle(nul);
  CloseHandle(writing);
  return status;
}
