// zip_reader.h - reads a ZIP archive's entries in central-directory order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

// One central-directory record, with its Zip64 values already applied.
struct ZipEntry {
  std::string_view name;  // the directory's bytes as they are; valid until closeArchive
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;  // as recorded, before the base offset is added
};

// A file descriptor, closed when it is destroyed or replaced (a failed close ignored: nothing
// is written through it).
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();

  int get() const { return fd_; }
  // Gives up the descriptor without closing it and returns it.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// An open archive: the file and its central directory, walked in place.
struct ZipArchive {
  FileDescriptor file;
  std::string path;
  uint64_t fileSize = 0;
  uint64_t baseOffset = 0;               // added to every recorded offset
  std::vector<unsigned char> directory;  // the central directory, read with one pread
  size_t nextRecord = 0;                 // offset in `directory` of the next record
  uint64_t entryCount = 0;               // records the end record announces
  // Bytes of the file already read: first its last 64 KiB, read to find the end record (a small
  // jar lies in it whole), then the spans the walk asks for, read further ahead while it goes
  // forward through the file. Only the first windowLength bytes hold data.
  std::vector<unsigned char> window;
  size_t windowLength = 0;
  uint64_t windowStart = 0;
  size_t readAhead = 0;  // how far the next forward read reaches
};

// Opens the file `name` of the folder open at `dirFd` and reads its end records and central
// directory, checking the directory's framing and Zip64 fields; `displayPath` is the name its
// errors give. Returns an error such as "read PATH: Is a directory", "open PATH: not a regular
// file", "not a ZIP archive: PATH" (no end record) or
// "invalid ZIP archive PATH: central directory out of range".
Result<ZipArchive> openArchiveAt(int dirFd, const std::string& name,
                                 const std::string& displayPath);

// As openArchiveAt, for `path` relative to the working directory (AT_FDCWD).
Result<ZipArchive> openArchive(const std::string& path);

// As openArchive, over an already open descriptor that the archive then owns; `path` is the
// name its errors give.
Result<ZipArchive> openArchiveFd(int fd, const std::string& path);

// Moves to the next entry in directory order. Returns false when there is none left; the
// directory was checked at open, so an error here means a damaged record.
Result<bool> nextEntry(ZipArchive& archive, ZipEntry& entry);

// Reads `entry` in full and checks its size and CRC-32. When `data` is not null it receives
// the uncompressed bytes; otherwise they are only checked, without allocating. Returns an error
// naming the fault and the entry ("checksum error in entry a.txt"). Uses buffers shared by the
// whole run: not for use from several threads at once.
Error readEntry(ZipArchive& archive, const ZipEntry& entry, std::string* data);

// Closes the file. Returns the close error, which callers may ignore.
Error closeArchive(ZipArchive& archive);
