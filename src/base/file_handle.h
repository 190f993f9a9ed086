// file_handle.h - an open file that closes itself, so that no early return leaks one, and the
// calls made on it: a read at an offset, a whole file read, and a look at what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

// Owns an open file (noFile(): none) and closes it when it goes or is replaced; moved, never
// copied, so that one file has one owner. A failed close is ignored: a file it holds is read
// through, or a temporary file, or a record's new file, which is flushed before it is closed,
// so closing it cannot lose data.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(NativeFile file) : file_(file) {}
  FileHandle(FileHandle&& other) noexcept : file_(std::exchange(other.file_, noFile())) {}
  FileHandle& operator=(FileHandle&& other) noexcept {
    if (this != &other) {
      closeHeld();
      file_ = std::exchange(other.file_, noFile());
    }
    return *this;
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { closeHeld(); }

  // Returns the system's handle of the file, or noFile() when none is held.
  NativeFile get() const { return file_; }
  // Returns whether a file is held.
  bool isOpen() const { return file_ != noFile(); }
  // Gives up the file without closing it and returns it.
  NativeFile release() { return std::exchange(file_, noFile()); }
  // Closes the file now, as the destructor would.
  void close() {
    closeHeld();
    file_ = noFile();
  }

 private:
  void closeHeld() {
    if (isOpen()) (void)closeFile(file_);  // nothing to lose on close: see above
  }
  NativeFile file_ = noFile();
};

// What one read at an offset gave: how many bytes (0 at the end of the file), or its failure.
struct ReadAt {
  size_t got = 0;
  SystemCall call;
};

// Reads up to `size` bytes at `offset` without moving a file position (pread; on Windows
// ReadFile with the offset in its OVERLAPPED). A call interrupted by a signal fails with EINTR.
ReadAt readAt(NativeFile file, unsigned char* out, size_t size, uint64_t offset);

// What reading a whole file gave: its bytes, or why they could not be read.
struct WholeFile {
  std::string text;
  // "N bytes (limit L)", "the file got shorter" (fewer than `size` bytes were there), or the
  // system's text; "" when `text` holds the file.
  std::string problem;
};

// Reads the `size` bytes of the open file `file` from its start, at offsets (readAt, a call
// interrupted by a signal made again), when `size` is at most `sizeLimit`: the one read of a
// whole file, a record's, on every system (os/whole_file.cpp).
WholeFile readWholeFile(NativeFile file, uint64_t size, uint64_t sizeLimit);

// Returns whether the open files `a` and `b` hold the same bytes: one size (statusOf), and equal
// bytes read through readAt to its end, a chunk at a time. A failed call is no match.
bool sameBytes(NativeFile a, NativeFile b);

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
