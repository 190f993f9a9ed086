// file_handle.h - an open file that closes itself, so that no early return leaks one, and the
// calls the reader makes on it: a read at an offset and a look at what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/error.h"
#include "base/file_identity.h"

// The system's handle of an open file: a descriptor, or on Windows a HANDLE (kept as void*, so
// that <windows.h> stays out of the shared headers).
#if defined(_WIN32)
using NativeFile = void*;
// INVALID_HANDLE_VALUE: what CreateFileW returns when it fails.
inline NativeFile noFile() { return reinterpret_cast<NativeFile>(static_cast<intptr_t>(-1)); }
#else
using NativeFile = int;
inline NativeFile noFile() { return -1; }
#endif

// Closes `file`; returns the call's failure.
SystemCall closeFile(NativeFile file);

// Owns `fd` (noFile(): none) and closes it when it goes or is replaced. A failed close is
// ignored: every file it holds is only read through, so closing it cannot lose data.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(NativeFile fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, noFile())) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      closeHeld();
      fd_ = std::exchange(other.fd_, noFile());
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { closeHeld(); }

  // Returns the descriptor, or noFile() when none is held.
  NativeFile fd() const { return fd_; }
  // Returns whether a file is held.
  bool isOpen() const { return fd_ != noFile(); }
  // Gives up the descriptor without closing it and returns it.
  NativeFile release() { return std::exchange(fd_, noFile()); }

 private:
  void closeHeld() {
    if (isOpen()) (void)closeFile(fd_);  // opened only to read: nothing to lose on close
  }
  NativeFile fd_ = noFile();
};

// What one read at an offset gave: how many bytes (0 at the end of the file), or its failure.
struct ReadAt {
  size_t got = 0;
  SystemCall call;
};

// Reads up to `size` bytes at `offset` without moving a file position (pread; on Windows
// ReadFile with the offset in its OVERLAPPED). A call interrupted by a signal fails with EINTR.
ReadAt readAt(NativeFile file, unsigned char* out, size_t size, uint64_t offset);

// What an open file is, as fstat (on Windows GetFileInformationByHandleEx) tells it.
struct FileStatus {
  SystemCall call;        // failed: nothing else is set
  FileIdentity identity;  // device and inode alone: no birth time
  uint64_t size = 0;
  bool isFolder = false;
  bool isRegularFile = false;
};

// Returns what `file` is.
FileStatus statusOf(NativeFile file);

// Returns what stat(2)'s `info` says of a file, as statusOf would. Linux only
// (file_handle_posix.cpp), for the openers that look at a name before they open it
// (zip_open_posix.cpp).
struct stat;
FileStatus statusFrom(const struct stat& info);
