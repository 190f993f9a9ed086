// zip_directory.h - checks a ZIP archive's central directory at open, then walks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/error.h"
#include "base/zip_entry.h"
#include "zip/read_window.h"

// The directory's records are read through a buffer of this size, whatever the directory's:
// room for the largest record (46 bytes and three fields of up to 65,535).
inline constexpr size_t recordBufferCapacity = 256 << 10;

// A directory out of the file's order of up to this many records is checked for overlaps in
// memory; a larger one in sorted runs of this many spans, through a temporary file.
inline constexpr uint64_t spansPerPass = 1 << 16;

// How a directory out of the file's order is sorted for its overlap check: in memory up to
// `inMemory` records, else in sorted runs of `runLength` spans, merged `fanIn` runs at a time
// (runLength at least fanIn). The tool's are the defaults; a test takes small ones to reach
// every merge with a few records.
struct SpanSortLimits {
  uint64_t inMemory = spansPerPass;
  size_t runLength = spansPerPass;
  size_t fanIn = 256;
};

// What reading an entry reads of the file, as its directory record gives it, and the fields
// that make two records one entry.
struct EntrySpan {
  uint64_t start = 0;    // the local header's offset in the file
  uint64_t dataEnd = 0;  // where the compressed data ends (for a folder, its name)
  uint64_t end = 0;      // past the data descriptor's CRC-32 with flag bit 3, else dataEnd
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  uint64_t index = 0;  // the record's place in the directory
  uint32_t crc32 = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
};

// A place in the directory's records, and the directory's bytes around it.
struct RecordCursor {
  std::vector<unsigned char> buffer;  // recordBufferCapacity bytes while in use
  uint64_t bufferStart = 0;           // the file offset of buffer[0]
  size_t bufferLength = 0;
  uint64_t position = 0;  // the file offset of the next record
  uint64_t end = 0;       // the file offset where the directory ends
  uint64_t index = 0;     // the next record's place in the directory
};

// The central directory of an archive, walked in place in the file.
struct CentralDirectory {
  uint64_t baseOffset = 0;  // what data in front of the archive adds to every recorded offset
  uint64_t start = 0;       // the first record's offset in the file
  uint64_t size = 0;
  RecordCursor walk;
  std::optional<EntrySpan> previous;  // the walk's last record
  // Sorted by start, when the records are out of the file's order and were sorted in memory.
  std::vector<EntrySpan> spans;
  // Bit i: a record names the buffers' namesToNote[i].
  uint32_t notedNames = 0;
};

// Finds the directory from the end records (locateCentralDirectory's errors), then reads every
// record and checks its framing and Zip64 fields, the count, and that no two entries overlap, in
// memory that does not grow with the directory. Leaves the file's tail in the window. Returns an
// error such as "invalid ZIP archive PATH: overlapping entries".
Result<CentralDirectory> readCentralDirectory(ReadWindow& file, const SpanSortLimits& limits = {});

// Returns the next record of the walk in directory order, or nothing when the records end; the
// directory was checked when it was read, so there is no error here but on a read error or a
// record changed since. The entry's name is valid until the next call.
Result<std::optional<ZipEntry>> nextDirectoryEntry(CentralDirectory& directory,
                                                   const ReadWindow& file);

// Gives the walk's buffer back to `buffers` for the next directory.
void returnDirectoryBuffer(CentralDirectory& directory, JarBuffers& buffers);
