// file_handle.h - an open file descriptor that closes itself, so that no early return leaks one.
#pragma once

#include <unistd.h>

#include <utility>

// Owns `fd` (-1: none) and closes it when it goes or is replaced. A failed close is ignored:
// every descriptor the tool opens is only read through, so closing it cannot lose data.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      closeHeld();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { closeHeld(); }

  // Returns the descriptor, or -1 when none is held.
  int fd() const { return fd_; }
  // Gives up the descriptor without closing it and returns it.
  int release() { return std::exchange(fd_, -1); }

 private:
  void closeHeld() {
    if (fd_ >= 0) (void)::close(fd_);  // opened only to read: nothing to lose on close
  }
  int fd_ = -1;
};
