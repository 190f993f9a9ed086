// zip_entry.h - one entry of a ZIP archive's central directory.
#pragma once

#include <cstdint>
#include <string_view>

// One central-directory record, with its Zip64 values already applied.
struct ZipEntry {
  std::string_view name;  // the directory's bytes as they are; valid until the next nextEntry
  uint16_t flags = 0;
  uint16_t method = 0;
  uint32_t crc32 = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t localHeaderOffset = 0;  // as recorded, before the base offset is added
  // An earlier record of the walk gave the same local header, flags, method, sizes and CRC-32:
  // the entry was read then, and checkEntry does not read it again.
  bool repeat = false;
};

// The largest entry whose bytes are kept in memory (readEntry): a real descriptor or manifest is
// a few KiB, and a zip bomb under such a name must not take the machine.
inline constexpr uint64_t keptEntrySizeLimit = uint64_t{64} << 20;
