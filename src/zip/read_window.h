// read_window.h - reads an open file with pread, through a window of bytes already read that
// reaches further ahead while the reads go forward.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_handle.h"
#include "zip/jar_buffers.h"

// The most a read brings ahead of what it needs: enough that a walk through many small entries
// costs a pread per MiB rather than one each, little beside the inflate buffers.
inline constexpr size_t windowCapacity = defaultWindowBytes;

// A regular file open for reading, and the bytes of it read last. Only the first `length` bytes
// of `bytes` hold data, those at [start, start + length) of the file.
struct ReadWindow {
  FileHandle file;
  std::string path;               // the name its errors give
  JarBuffers* buffers = nullptr;  // lent by the opener for as long as the window is open
  uint64_t fileSize = 0;
  std::vector<unsigned char> bytes;
  size_t length = 0;
  uint64_t start = 0;
  size_t readAhead = 0;  // how far the next forward refill reaches
};

// Returns "read PATH: Is a directory" for a folder, "open PATH: not a regular file" for a FIFO,
// device or socket, and no error for a regular file.
Error refuseIfNotRegular(const FileStatus& status, const std::string& path);

// Returns a window over `fd`, which it then owns, without reading, that takes its buffers from
// `buffers` (which must outlive it) and gives them back there. Returns "stat PATH: ...", an
// error of refuseIfNotRegular, or, when `looked` is given and `fd` is not the file it names
// (another device or inode), "open PATH: file replaced during the run".
Result<ReadWindow> openReadWindow(NativeFile fd, const std::string& path, JarBuffers& buffers,
                                  const FileIdentity* looked = nullptr);

// Reads exactly `size` bytes at `offset` into `out`, never through the window. Returns
// "read PATH: ..." or, when the file shrank since it was opened, "read PATH: unexpected end of
// file".
Error readExactly(const ReadWindow& window, unsigned char* out, size_t size, uint64_t offset);

// Returns the bytes at [offset, offset + size) when the window holds them all, else null.
const unsigned char* bytesInWindow(const ReadWindow& window, uint64_t offset, size_t size);

// Returns the `size` bytes at `offset`: from the window when it holds them, else read into
// `out` (which must have room for them), leaving the window as it is.
Result<const unsigned char*> bytesInWindowOrRead(const ReadWindow& window, unsigned char* out,
                                                 size_t size, uint64_t offset);

// Returns the `size` bytes at `offset` (all inside the file), refilling the window when it does
// not hold them; valid until the window is next refilled. A span larger than the window is read
// as by readIntoScratch.
Result<const unsigned char*> readThroughWindow(ReadWindow& window, size_t size, uint64_t offset);

// Returns the `size` bytes at `offset` read into the scratch buffer of the window's buffers,
// leaving the window as it is; valid until the next call that reads into it.
Result<const unsigned char*> readIntoScratch(const ReadWindow& window, size_t size,
                                             uint64_t offset);

// Gives the window a buffer of windowCapacity bytes (the one the last window of its buffers
// returned, else a new one) and fills it with the file's last `size` bytes, at most windowCapacity;
// returns them.
Result<const unsigned char*> readTail(ReadWindow& window, size_t size);

// Gives the window's buffer back to its buffers for the next window, so that a run allocates it
// once.
void returnWindowBuffer(ReadWindow& window);
