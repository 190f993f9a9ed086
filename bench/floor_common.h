// floor_common.h - what the floor programs share: dying with a message, reading the archive's
// little-endian fields and its bytes, the sorted folder names.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

[[noreturn]] inline void dieErrno(const char* program, const std::string& operation,
                                  const std::string& path) {
  std::fprintf(stderr, "%s: %s %s: %s\n", program, operation.c_str(), path.c_str(),
               std::strerror(errno));
  std::exit(1);
}

[[noreturn]] inline void die(const char* program, const std::string& what) {
  std::fprintf(stderr, "%s: %s\n", program, what.c_str());
  std::exit(1);
}

inline uint16_t u16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

inline uint32_t u32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Reads `length` bytes at `offset` of `fd`, or dies.
inline void preadFully(const char* program, int fd, unsigned char* into, size_t length,
                       uint64_t offset, const std::string& path) {
  while (length > 0) {
    ssize_t got = pread(fd, into, length, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) dieErrno(program, "read", path);
    if (got == 0) die(program, "unexpected end of file: " + path);
    into += got;
    length -= static_cast<size_t>(got);
    offset += static_cast<uint64_t>(got);
  }
}

// The end record's fields that the floor programs use.
struct EndRecord {
  uint64_t count;           // entries in the central directory
  uint64_t directorySize;   // its length in bytes
  uint64_t directoryStart;  // its offset in the file
  uint64_t base;  // added to every recorded offset: the length of data in front of the archive
};

// Finds the end record in the `tailSize` bytes at `tailStart`, the end of the file, or dies.
// APPNOTE 4.3.16: the end record is 22 bytes plus a comment of at most 65535 bytes.
inline EndRecord findEndRecord(const char* program, const unsigned char* tail, size_t tailSize,
                               uint64_t tailStart, const std::string& path) {
  int64_t end = static_cast<int64_t>(tailSize) - 22;
  while (end >= 0 && u32(tail + end) != 0x06054b50) --end;
  if (end < 0) die(program, "not a ZIP archive: " + path);
  const unsigned char* record = tail + end;
  const uint64_t directorySize = u32(record + 12);
  const uint64_t directoryOffset = u32(record + 16);
  const uint64_t endOffset = tailStart + static_cast<uint64_t>(end);
  if (directorySize + directoryOffset > endOffset) die(program, "bad end record in " + path);
  const uint64_t base = endOffset - directorySize - directoryOffset;
  return {u16(record + 10), directorySize, base + directoryOffset, base};
}

// Returns the names of the entries of `folder` but "." and "..", in byte-wise order, as the tool
// visits them. With `lstatEach`, looks at each entry without following links, as the tool does.
inline std::vector<std::string> sortedNames(const char* program, const std::string& folder,
                                            bool lstatEach) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) dieErrno(program, "open", folder);
  std::vector<std::string> names;
  while (dirent* item = readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    struct stat status;
    if (lstatEach && fstatat(dirfd(dir), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
      dieErrno(program, "lstat", folder + "/" + item->d_name);
    }
    names.emplace_back(name);
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// Returns the names in `folder` that end in ".jar", in byte-wise order.
inline std::vector<std::string> sortedJarNames(const char* program, const std::string& folder) {
  std::vector<std::string> names = sortedNames(program, folder, false);
  std::erase_if(names, [](std::string_view name) { return !name.ends_with(".jar"); });
  return names;
}
