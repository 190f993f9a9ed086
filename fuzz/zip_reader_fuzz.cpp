// zip_reader_fuzz.cpp - fuzzes the archive reader: open, walk and read every entry, both ways.
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "memory_archive.h"
#include "zip/zip_reader.h"

namespace {

// The descriptor limit readMod applies before asking for an entry's bytes.
constexpr uint64_t keptSizeLimit = uint64_t{64} << 20;

[[noreturn]] void fail(const std::string& what, const ZipEntry& entry) {
  std::fprintf(stderr, "zip_reader_fuzz: %s (entry \"%.*s\")\n", what.c_str(),
               static_cast<int>(entry.name.size()), entry.name.data());
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  auto [archive, err] = openMemoryArchive(bytes, size);
  if (err) return 0;
  std::string data;  // one buffer for every entry, as the run reads them
  for (;;) {
    auto [next, walkErr] = nextEntry(archive);
    if (walkErr || !next) break;
    const ZipEntry& entry = *next;
    // Checking alone (no buffer of the caller's) and reading into memory must agree: the two
    // paths share the checks but not the output buffer.
    const Error checked = checkEntry(archive, entry);
    if (entry.uncompressedSize > keptSizeLimit) continue;
    const Error read = readEntry(archive, entry, data);
    if (checked.text != read.text)
      fail("verdicts differ: " + checked.text + " / " + read.text, entry);
    // A failed entry ends the walk, as it ends the run: a later record repeating it would be
    // taken as checked.
    if (read) break;
    const bool folder = !entry.name.empty() && entry.name.back() == '/';
    if (data.size() != (folder ? 0 : entry.uncompressedSize)) fail("size differs", entry);
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
    const bool crcChecked = !folder && (entry.crc32 != 0 || (entry.flags & 8) != 0);
    if (crcChecked && crc != entry.crc32) fail("CRC-32 differs", entry);
  }
  (void)closeArchive(archive);  // a memfd's close cannot fail in a way that matters here
  return 0;
}
