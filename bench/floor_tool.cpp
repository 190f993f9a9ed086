// floor_tool.cpp - the single-core limit of a run: inflates and checks exactly what modtidy reads.
//
// Usage: floor_tool [--pread] FOLDER. For each *.jar in FOLDER, in byte-wise name order, it reads
// the central directory, then every entry in directory order up to and including the first
// fabric.mod.json or quilt.mod.json (every entry when there is none), inflating with libdeflate
// into one reused buffer and checking each entry's CRC-32. It decodes nothing and renames nothing:
// what is left is the work no implementation can skip. It trusts its input to be a well-formed ZIP
// archive without Zip64 records, which the workload generator ensures. The entries are mapped, not
// copied, unless --pread is given; the central directory is read with one pread either way.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/mman.h>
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

#include "floor_common.h"

namespace {

constexpr const char* program = "floor_tool";

// An entry the run must read, as its central-directory record gives it.
struct EntryToRead {
  uint16_t method;
  uint32_t crc32;
  uint64_t compressedSize;
  uint64_t uncompressedSize;
  uint64_t localHeaderOffset;  // base offset already added
};

struct Totals {
  uint64_t jars = 0, entries = 0, compressedBytes = 0, uncompressedBytes = 0;
};

// Buffers reused across the whole run.
struct Buffers {
  std::vector<unsigned char> tail, directory, span, inflated, single;
  std::vector<EntryToRead> entries;
  libdeflate_decompressor* decompressor = nullptr;
  bool usePread = false;  // copy the entries out with pread instead of mapping them
};

void grow(std::vector<unsigned char>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(size);
}

void checkEntry(Buffers& b, const EntryToRead& entry, const unsigned char* local,
                uint64_t available, const std::string& path) {
  // APPNOTE 4.3.7: the local header is 30 bytes, then the name and the extra field, then data.
  if (available < 30 || u32(local) != 0x04034b50) die(program, "bad local header in " + path);
  uint64_t dataStart = 30u + u16(local + 26) + u16(local + 28);
  if (available < dataStart + entry.compressedSize)
    die(program, "entry runs past the read span: " + path);
  const unsigned char* data = local + dataStart;
  const void* plain = data;
  if (entry.method == 8) {
    grow(b.inflated, entry.uncompressedSize);
    if (libdeflate_deflate_decompress(b.decompressor, data, entry.compressedSize, b.inflated.data(),
                                      entry.uncompressedSize, nullptr) != LIBDEFLATE_SUCCESS) {
      die(program, "inflate failed in " + path);
    }
    plain = b.inflated.data();
  } else if (entry.method != 0 || entry.compressedSize != entry.uncompressedSize) {
    die(program, "method other than stored and deflated in " + path);
  }
  if (libdeflate_crc32(0, plain, entry.uncompressedSize) != entry.crc32) {
    die(program, "CRC-32 mismatch in " + path);
  }
}

void readJar(Buffers& b, const std::string& path, Totals& totals) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) dieErrno(program, "open", path);
  struct stat status;
  if (fstat(fd, &status) != 0) dieErrno(program, "stat", path);
  uint64_t fileSize = static_cast<uint64_t>(status.st_size);

  // The end record and its comment lie in the last 22 + 65535 bytes.
  uint64_t tailSize = std::min<uint64_t>(fileSize, 22 + 65535);
  grow(b.tail, tailSize);
  preadFully(program, fd, b.tail.data(), tailSize, fileSize - tailSize, path);
  const auto [count, directorySize, directoryStart, base] =
      findEndRecord(program, b.tail.data(), tailSize, fileSize - tailSize, path);

  grow(b.directory, directorySize);
  preadFully(program, fd, b.directory.data(), directorySize, directoryStart, path);

  // APPNOTE 4.3.12: walk the central directory, keeping entries up to the JSON descriptor.
  b.entries.clear();
  uint64_t spanStart = UINT64_MAX, spanEnd = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (at + 46 > directorySize || u32(b.directory.data() + at) != 0x02014b50) {
      die(program, "bad central directory in " + path);
    }
    const unsigned char* header = b.directory.data() + at;
    uint16_t nameLength = u16(header + 28);
    std::string_view name(reinterpret_cast<const char*>(header + 46), nameLength);
    EntryToRead entry{u16(header + 10), u32(header + 16), u32(header + 20), u32(header + 24),
                      base + u32(header + 42)};
    b.entries.push_back(entry);
    spanStart = std::min(spanStart, entry.localHeaderOffset);
    spanEnd = std::max(spanEnd, entry.localHeaderOffset + 30 + nameLength + entry.compressedSize);
    at += 46u + nameLength + u16(header + 30) + u16(header + 32);
    if (name == "fabric.mod.json" || name == "quilt.mod.json") break;
  }

  // One read for everything the walk needs; the local extra fields, unknown until read, get
  // room to spare, and an entry they push past the span is read on its own.
  if (!b.entries.empty()) {
    spanEnd = std::min<uint64_t>(spanEnd + 1024, fileSize);
    const unsigned char* spanData;
    void* map = MAP_FAILED;
    uint64_t mapStart = spanStart & ~static_cast<uint64_t>(sysconf(_SC_PAGESIZE) - 1);
    if (b.usePread) {
      grow(b.span, spanEnd - spanStart);
      preadFully(program, fd, b.span.data(), spanEnd - spanStart, spanStart, path);
      spanData = b.span.data();
    } else {
      // Mapping spares the copy out of the page cache, a tenth of the time of a pread.
      map = mmap(nullptr, spanEnd - mapStart, PROT_READ, MAP_PRIVATE, fd,
                 static_cast<off_t>(mapStart));
      if (map == MAP_FAILED) dieErrno(program, "mmap", path);
      spanData = static_cast<const unsigned char*>(map) + (spanStart - mapStart);
    }
    uint64_t spanSize = spanEnd - spanStart;
    for (const EntryToRead& entry : b.entries) {
      uint64_t offset = entry.localHeaderOffset - spanStart;
      const unsigned char* local = spanData + offset;
      uint64_t available = spanSize - offset;
      if (available < 30 ||
          30u + u16(local + 26) + u16(local + 28) + entry.compressedSize > available) {
        uint64_t needed = std::min<uint64_t>(30 + 65535 * 2 + entry.compressedSize,
                                             fileSize - entry.localHeaderOffset);
        grow(b.single, needed);
        preadFully(program, fd, b.single.data(), needed, entry.localHeaderOffset, path);
        local = b.single.data();
        available = needed;
      }
      checkEntry(b, entry, local, available, path);
      totals.compressedBytes += entry.compressedSize;
      totals.uncompressedBytes += entry.uncompressedSize;
    }
    if (map != MAP_FAILED) munmap(map, spanEnd - mapStart);
  }
  totals.entries += b.entries.size();
  ++totals.jars;
  close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  Buffers buffers;
  buffers.usePread = argc == 3 && std::string_view(argv[1]) == "--pread";
  if (argc != 2 + buffers.usePread) die(program, "usage: floor_tool [--pread] FOLDER");
  std::string folder = argv[argc - 1];
  std::vector<std::string> names = sortedJarNames(program, folder);

  buffers.decompressor = libdeflate_alloc_decompressor();
  if (buffers.decompressor == nullptr) die(program, "out of memory");
  Totals totals;
  std::string path;
  for (const std::string& name : names) {
    path.assign(folder).append("/").append(name);
    readJar(buffers, path, totals);
  }
  libdeflate_free_decompressor(buffers.decompressor);
  std::fprintf(
      stderr, "floor_tool: %llu jars, %llu entries read, %llu bytes compressed, %llu inflated\n",
      static_cast<unsigned long long>(totals.jars), static_cast<unsigned long long>(totals.entries),
      static_cast<unsigned long long>(totals.compressedBytes),
      static_cast<unsigned long long>(totals.uncompressedBytes));
  return 0;
}
