// test_util_wine.h - Linux symbolic links made and removed from a Windows test under Wine, where
// CreateSymbolicLinkW makes nothing (and answers success) and deleting a link by its Windows name
// deletes what it points to.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/child_process_windows.h"
#include "testing/test_util.h"
#include "text/wtf8.h"

// Wine's wine_get_unix_file_name (kernel32): the Linux path of a Windows one, in memory of the
// process heap; null where the system is not Wine.
using UnixFileName = char*(CDECL*)(const wchar_t*);
inline UnixFileName unixFileName() {
  return reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// Why a test of Linux links under Wine is skipped elsewhere.
inline constexpr const char* notUnderWine = "not under Wine: a link here is a reparse point";

// Returns whether PATH leads to a file (its link's target, for a link).
inline bool reachable(const std::string& path) {
  return GetFileAttributesW(fsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Links made with ln(1) and removed with rm(1) when this goes, before the scratch folder does:
// Wine starts a Linux program as any other, but gives no handle to wait on, so each call waits
// until the link is there (or gone), for at most ten seconds. Only links to a file or folder that
// exists are made so.
class LinuxLinks {
 public:
  LinuxLinks() = default;
  LinuxLinks(const LinuxLinks&) = delete;
  LinuxLinks& operator=(const LinuxLinks&) = delete;
  ~LinuxLinks() {
    for (const std::string& path : made_) {
      if (!run(L"/bin/rm -f -- " + quotedUnixPath(path), path, false)) {
        ADD_FAILURE() << "rm " << path;
      }
    }
  }

  // Makes PATH a link with the text TARGET; false where it cannot be (not under Wine).
  bool make(const std::string& target, const std::string& path) {
    if (unixFileName() == nullptr) return false;
    made_.push_back(path);
    return run(L"/bin/ln -s -- \"" + utf16FromWtf8(target) + L"\" " + quotedUnixPath(path), path,
               true);
  }

 private:
  static std::wstring quotedUnixPath(const std::string& path) {
    char* unixPath = unixFileName()(fsPath(path).c_str());
    if (unixPath == nullptr) return L"\"\"";
    std::wstring quoted = L"\"" + utf16FromWtf8(unixPath) + L"\"";
    HeapFree(GetProcessHeap(), 0, unixPath);
    return quoted;
  }
  static bool run(std::wstring command, const std::string& path, bool there) {
    if (!ChildProcess({.commandLine = std::move(command)}).started()) return false;
    for (int waited = 0; reachable(path) != there; waited += 10) {
      if (waited >= 10'000) return false;
      Sleep(10);
    }
    return true;
  }

  std::vector<std::string> made_;
};
