// test_util_windows.cpp - the test helpers that need Windows calls: the scratch folder, standard
// error's capture, the open handle count and the path of a name (WTF-8 to UTF-16 and back).
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "testing/test_util.h"
#include "text/wtf8.h"

ScratchDir::ScratchDir() {
  std::error_code failed;
  const std::filesystem::path base = std::filesystem::temp_directory_path(failed);
  if (failed) {
    std::fprintf(stderr, "temp_directory_path: %s\n", failed.message().c_str());
    std::abort();
  }
  // No mkdtemp: a name from the process id, the clock and a counter, made or tried again.
  static unsigned counter = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"modtidy-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64()) + L"-" + std::to_wstring(++counter);
    const std::filesystem::path candidate = base / name;
    if (CreateDirectoryW(candidate.c_str(), nullptr)) {
      // Forward slashes, as the tests join names to it with "/".
      path_ = wtf8FromUtf16(candidate.generic_wstring());
      return;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  std::fprintf(stderr, "CreateDirectoryW under %ls: error %lu\n", base.c_str(), GetLastError());
  std::abort();
}

std::filesystem::path fsPath(const std::string& path) { return utf16FromWtf8(path); }

std::string nameOf(const std::filesystem::path& path) {
  return wtf8FromUtf16(path.filename().native());
}

bool makeFolder(const std::string& path) {
  return CreateDirectoryW(fsPath(path).c_str(), nullptr) != 0;
}

bool readsEveryFolder() { return false; }

bool makeSymlink(const std::string&, const std::string&) { return false; }

bool makeFifo(const std::string&) { return false; }

bool makeHardLink(const std::string& existing, const std::string& path) {
  return CreateHardLinkW(fsPath(path).c_str(), fsPath(existing).c_str(), nullptr) != 0;
}

// Both the C runtime's fd 2 and the process's STD_ERROR_HANDLE go to the file, since the log may
// write through either.
std::string captureStderr(const std::function<void()>& write) {
  ScratchDir dir;
  std::string path = dir / "stderr";
  std::fflush(stderr);
  const int saved = _dup(2);
  const int file = _wopen(fsPath(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
  _dup2(file, 2);
  _close(file);
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  write();
  std::fflush(stderr);
  _dup2(saved, 2);
  _close(saved);
  // Not the handle standard error had before: fd 2 owned it, and _dup2 closed it. Its number
  // could be taken since by any handle the code under test opened.
  SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(_get_osfhandle(2)));
  return readFile(path);
}

size_t openFdCount() {
  DWORD count = 0;
  if (!GetProcessHandleCount(GetCurrentProcess(), &count)) {
    std::fprintf(stderr, "GetProcessHandleCount: error %lu\n", GetLastError());
    std::abort();
  }
  return count;
}
