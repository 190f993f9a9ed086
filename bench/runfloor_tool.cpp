// runfloor_tool.cpp - the floor of a whole run: what the tool must do for each jar, and no more.
//
// Usage: runfloor_tool FOLDER. Lists FOLDER with an lstat of each entry and sorts the names, as
// the tool does. Then for each *.jar, in byte-wise name order, through one handle of FOLDER as
// the tool works: looks at it with an lstat and a stat, opens it, checks with fstat that it is
// the file looked at, reads its tail (the whole jar when it is under 64 KiB) with one pread,
// finds the end record and walks the central directory; inflates every entry up to and
// including the first fabric.mod.json or quilt.mod.json (all of them when there is none) with
// libdeflate into one reused buffer and checks its CRC-32 (and a data descriptor's) with
// libdeflate_crc32; closes the jar; checks with an lstat that the name still holds the file it
// read; renames it within FOLDER without replacing (renameat2 RENAME_NOREPLACE); and writes the
// tool's log lines for it to standard error, one write each (a Forge or NeoForge jar has two). It
// decodes no descriptor: the new name is made from the old one.
//
// That is the system-call and checking work a run cannot skip, so on small jars the tool's time
// over this one is its own overhead. It trusts its input to be a well-formed ZIP archive without
// Zip64 records, which the workload generator ensures. It renames, so run it on a copy, from the
// folder that holds FOLDER, with a relative FOLDER, as the tool runs on ./mods.
#include <fcntl.h>
#include <libdeflate.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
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

#include "floor_common.h"

namespace {

constexpr const char* program = "runfloor_tool";

void writeLine(const std::string& line) {
  // One write per line, as the tool logs; standard error goes to a file in the benchmark.
  if (write(STDERR_FILENO, line.data(), line.size()) != static_cast<ssize_t>(line.size())) {
    std::exit(1);
  }
}

// Buffers reused across the whole run.
struct Buffers {
  std::vector<unsigned char> tail, directory, entry, inflated;
  libdeflate_decompressor* decompressor = nullptr;
  std::string line;
};

void grow(std::vector<unsigned char>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

// What the walk of one jar found.
enum class Descriptor { none, fabricOrQuilt, forge };

// The bytes [offset, offset + size) of the file: in the tail when it holds them, else read.
const unsigned char* bytesAt(Buffers& b, int fd, uint64_t tailStart, size_t tailSize,
                             uint64_t offset, size_t size, std::vector<unsigned char>& spare,
                             const std::string& path) {
  if (offset >= tailStart && offset - tailStart + size <= tailSize) {
    return b.tail.data() + (offset - tailStart);
  }
  grow(spare, size);
  preadFully(program, fd, spare.data(), size, offset, path);
  return spare.data();
}

// Reads the jar `jarName` of the folder open as `folderFd`; `path` names it in errors. Sets
// `status` to the file's, as read through the opened descriptor.
Descriptor readJar(Buffers& b, int folderFd, const std::string& jarName, const std::string& path,
                   struct stat& status) {
  struct stat named, looked;
  if (fstatat(folderFd, jarName.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
    dieErrno(program, "lstat", path);
  }
  if (fstatat(folderFd, jarName.c_str(), &looked, 0) != 0) dieErrno(program, "stat", path);
  if (!S_ISREG(looked.st_mode)) die(program, "not a regular file: " + path);
  int fd = openat(folderFd, jarName.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) dieErrno(program, "open", path);
  if (fstat(fd, &status) != 0) dieErrno(program, "stat", path);
  if (status.st_dev != looked.st_dev || status.st_ino != looked.st_ino) {
    die(program, "another file opened than the one looked at: " + path);
  }
  const auto fileSize = static_cast<uint64_t>(status.st_size);

  // The end record and its comment lie in the last 22 + 65535 bytes.
  const auto tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, 22 + 65535));
  const uint64_t tailStart = fileSize - tailSize;
  grow(b.tail, tailSize);
  preadFully(program, fd, b.tail.data(), tailSize, tailStart, path);
  const auto [count, directorySize, directoryStart, base] =
      findEndRecord(program, b.tail.data(), tailSize, tailStart, path);
  const unsigned char* directory =
      bytesAt(b, fd, tailStart, tailSize, directoryStart, directorySize, b.directory, path);

  // APPNOTE 4.3.12: walk the central directory in order, each entry read as it comes.
  Descriptor found = Descriptor::none;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > directorySize || u32(directory + at) != 0x02014b50) {
      die(program, "bad central directory in " + path);
    }
    const unsigned char* header = directory + at;
    const uint16_t nameLength = u16(header + 28);
    const std::string_view name(reinterpret_cast<const char*>(header + 46), nameLength);
    const uint16_t flags = u16(header + 8);
    const uint16_t method = u16(header + 10);
    const uint32_t crc = u32(header + 16);
    const uint64_t compressedSize = u32(header + 20);
    const uint64_t uncompressedSize = u32(header + 24);
    const uint64_t local = base + u32(header + 42);
    at += 46u + nameLength + u16(header + 30) + u16(header + 32);
    if (!name.empty() && name.back() == '/' && uncompressedSize == 0) continue;  // a folder

    // APPNOTE 4.3.7: the local header is 30 bytes, then the name and the extra field, then the
    // data and, with flag bit 3, a data descriptor (APPNOTE 4.3.9).
    const size_t span = static_cast<size_t>(
        std::min<uint64_t>(30 + nameLength + 64 + compressedSize + 8, fileSize - local));
    const unsigned char* bytes = bytesAt(b, fd, tailStart, tailSize, local, span, b.entry, path);
    if (span < 30 || u32(bytes) != 0x04034b50) die(program, "bad local header in " + path);
    const size_t dataOffset = 30u + u16(bytes + 26) + u16(bytes + 28);
    if (dataOffset + compressedSize > span) die(program, "local extra field too long in " + path);
    const unsigned char* data = bytes + dataOffset;
    const void* plain = data;
    if (method == 8) {
      grow(b.inflated, uncompressedSize);
      if (libdeflate_deflate_decompress(b.decompressor, data, compressedSize, b.inflated.data(),
                                        uncompressedSize, nullptr) != LIBDEFLATE_SUCCESS) {
        die(program, "inflate failed in " + path);
      }
      plain = b.inflated.data();
    } else if (method != 0 || compressedSize != uncompressedSize) {
      die(program, "method other than stored and deflated in " + path);
    }
    if (libdeflate_crc32(0, plain, uncompressedSize) != crc)
      die(program, "CRC-32 mismatch in " + path);
    if ((flags & 8) != 0) {
      const size_t descriptorAt = dataOffset + compressedSize;
      if (descriptorAt + 8 > span || u32(bytes + descriptorAt + 4) != crc) {
        die(program, "data descriptor missing or wrong in " + path);
      }
    }
    if (name == "fabric.mod.json" || name == "quilt.mod.json") {
      found = Descriptor::fabricOrQuilt;
      break;
    }
    if (name == "META-INF/mods.toml" || name == "META-INF/neoforge.mods.toml") {
      found = Descriptor::forge;
    }
  }
  close(fd);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) die(program, "usage: runfloor_tool FOLDER");
  const std::string folder = argv[1];
  // The tool looks at every entry of the folder without following links.
  std::vector<std::string> names = sortedNames(program, folder, true);

  const int folderFd = open(folder.c_str(), O_RDONLY | O_CLOEXEC | O_DIRECTORY);
  if (folderFd < 0) dieErrno(program, "open", folder);
  Buffers b;
  b.decompressor = libdeflate_alloc_decompressor();
  if (b.decompressor == nullptr) die(program, "out of memory");
  // A time stamp of the log's width; the tool formats its own.
  const std::string stamp = "2024/01/01 00:00:00 ";
  std::string from, to;
  size_t jars = 0;
  for (const std::string& name : names) {
    if (!(name.size() >= 4 && std::string_view(name).ends_with(".jar"))) {
      writeLine(b.line.assign(stamp).append("[SKIP] ").append(name).append("\n"));
      continue;
    }
    ++jars;
    from.assign(folder).append("/").append(name);
    struct stat read;
    const Descriptor found = readJar(b, folderFd, name, from, read);
    if (found == Descriptor::none) {
      writeLine(b.line.assign(stamp).append("Unsupported Loader ").append(name).append("\n"));
      continue;
    }
    if (found == Descriptor::forge) {
      writeLine(
          b.line.assign(stamp).append("Forge Mod ").append(from).append("\n"));  // or NeoForge
    }
    // A new name of about the length of a canonical one, in the same folder.
    const std::string_view newName = std::string_view(name).substr(0, name.size() - 4);
    to.assign(newName).append("-1.0.0.jar");
    struct stat named;
    if (fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      dieErrno(program, "lstat", from);
    }
    if (named.st_dev != read.st_dev || named.st_ino != read.st_ino) {
      die(program, "another file under the name read: " + from);
    }
    if (syscall(SYS_renameat2, folderFd, name.c_str(), folderFd, to.c_str(),
                unsigned{RENAME_NOREPLACE}) != 0) {
      dieErrno(program, "rename", from);
    }
    writeLine(b.line.assign(stamp)
                  .append("[RENAME MOD] ")
                  .append(name)
                  .append(" >> ")
                  .append(newName)
                  .append("-1.0.0.jar\n"));
  }
  libdeflate_free_decompressor(b.decompressor);
  close(folderFd);
  std::fprintf(stdout, "runfloor_tool: %zu jars\n", jars);
  return 0;
}
