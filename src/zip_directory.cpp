// zip_directory.cpp - the central directory: its records checked at open, then walked.
#include "zip_directory.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <span>
#include <string_view>

#include "zip_end_records.h"
#include "zip_records.h"

namespace {

// Parses the directory record at `bytes` (its framing already checked) into an entry, applying
// its Zip64 extra field.
Result<ZipEntry> parseEntry(const unsigned char* bytes) {
  const DirectoryRecord record = parseDirectoryRecord(bytes);
  ZipEntry entry;
  entry.name = std::string_view(reinterpret_cast<const char*>(bytes + directoryRecordSize),
                                record.nameLength);
  entry.flags = record.flags;
  entry.method = record.method;
  entry.crc32 = record.crc32;
  entry.compressedSize = record.compressedSize;
  entry.uncompressedSize = record.uncompressedSize;
  entry.localHeaderOffset = record.localHeaderOffset;
  if (record.compressedSize != saturated32 && record.uncompressedSize != saturated32 &&
      record.localHeaderOffset != saturated32) {
    return {entry, {}};
  }
  // APPNOTE 4.5.3: the Zip64 extended information holds only the fields saturated in the
  // record, in the order uncompressed size, compressed size, local header offset.
  const unsigned char* extra = bytes + directoryRecordSize + record.nameLength;
  const unsigned char* extraEnd = extra + record.extraLength;
  while (extraEnd - extra >= static_cast<ptrdiff_t>(extraHeaderSize)) {
    const ExtraHeader header = parseExtraHeader(extra);
    const unsigned char* value = extra + extraHeaderSize;
    if (header.size > extraEnd - value) break;  // a damaged extra block: nothing more to find
    if (header.id == zip64ExtraId) {
      const unsigned char* valueEnd = value + header.size;
      for (uint64_t* field :
           {record.uncompressedSize == saturated32 ? &entry.uncompressedSize : nullptr,
            record.compressedSize == saturated32 ? &entry.compressedSize : nullptr,
            record.localHeaderOffset == saturated32 ? &entry.localHeaderOffset : nullptr}) {
        if (field == nullptr) continue;
        if (valueEnd - value < 8)
          return {entry, entryError("Zip64 extra field too short", entry.name)};
        *field = get64(value);
        value += 8;
      }
      return {entry, {}};
    }
    extra = value + header.size;
  }
  return {entry, entryError("Zip64 extra field missing", entry.name)};
}

// Puts the cursor before the directory's first record, with a buffer of recordBufferCapacity:
// the one `buffers` keep from the last directory, so that a run allocates it once.
void startCursor(RecordCursor& cursor, const CentralDirectory& directory, JarBuffers& buffers) {
  std::vector<unsigned char>& spare = buffers.records;
  if (spare.size() == recordBufferCapacity) {
    cursor.buffer = std::move(spare);
  } else {
    cursor.buffer.resize(recordBufferCapacity);
  }
  cursor.bufferStart = directory.start;
  cursor.bufferLength = 0;
  cursor.position = directory.start;
  cursor.end = directory.start + directory.size;
  cursor.index = 0;
}

void returnRecordBuffer(RecordCursor& cursor, JarBuffers& buffers) {
  std::vector<unsigned char>& spare = buffers.records;
  if (cursor.buffer.size() == recordBufferCapacity && spare.empty()) {
    spare = std::move(cursor.buffer);
  }
  cursor.buffer.clear();
  cursor.bufferLength = 0;
}

// Makes the buffer hold the `size` bytes at the cursor (all inside the directory), refilling it
// from there with as much of the directory as it takes: from the read window when that holds
// them (a small archive's directory is in the tail read at open), else with pread.
Error holdAtCursor(RecordCursor& cursor, const ReadWindow& file, size_t size) {
  const uint64_t at = cursor.position - cursor.bufferStart;
  if (cursor.position >= cursor.bufferStart && at + size <= cursor.bufferLength) return {};
  const auto length =
      static_cast<size_t>(std::min<uint64_t>(recordBufferCapacity, cursor.end - cursor.position));
  assert(size <= length);
  cursor.bufferStart = cursor.position;
  cursor.bufferLength = 0;
  if (const unsigned char* held = bytesInWindow(file, cursor.position, length)) {
    std::memcpy(cursor.buffer.data(), held, length);
  } else if (Error err = readExactly(file, cursor.buffer.data(), length, cursor.position)) {
    return err;
  }
  cursor.bufferLength = length;
  return {};
}

// One directory record: its bytes, valid until the cursor next moves, and its place.
struct RecordView {
  const unsigned char* bytes = nullptr;  // null: the records end
  uint64_t index = 0;
};

// Returns the record at the cursor and moves past it; no record when none starts there (the
// records end), an error when one starts but is cut off. Records run until the signature stops
// (APPNOTE 4.3.12).
Result<RecordView> nextRecord(RecordCursor& cursor, const ReadWindow& file) {
  const uint64_t left = cursor.end - cursor.position;
  if (left < 4) return {};
  const auto head = static_cast<size_t>(std::min<uint64_t>(left, directoryRecordSize));
  if (Error err = holdAtCursor(cursor, file, head)) return {{}, err};
  const unsigned char* bytes = cursor.buffer.data() + (cursor.position - cursor.bufferStart);
  if (get32(bytes) != directoryRecordSignature) return {};
  if (left < directoryRecordSize) {
    return {{}, badArchive(file.path, "central directory record cut off")};
  }
  const DirectoryRecord record = parseDirectoryRecord(bytes);
  const size_t length =
      directoryRecordSize + record.nameLength + record.extraLength + record.commentLength;
  if (length > left) return {{}, badArchive(file.path, "central directory record cut off")};
  if (Error err = holdAtCursor(cursor, file, length)) return {{}, err};
  bytes = cursor.buffer.data() + (cursor.position - cursor.bufferStart);
  cursor.position += length;
  return {{.bytes = bytes, .index = cursor.index++}, {}};
}

uint64_t addSaturating(uint64_t a, uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }

// The part of the file that reading `entry` reads, as its record gives it: the local header,
// the name, the compressed data and the data descriptor's CRC-32. What the local header adds
// (its extra field) is not read at open; the spans' compressed data still add up to at most the
// file's size when they do not overlap, which is what bounds the time that inflating takes.
// A folder's data is never read.
EntrySpan spanOf(const ZipEntry& entry, uint64_t baseOffset, uint64_t index) {
  EntrySpan span{.start = addSaturating(baseOffset, entry.localHeaderOffset),
                 .compressedSize = entry.compressedSize,
                 .uncompressedSize = entry.uncompressedSize,
                 .index = index,
                 .crc32 = entry.crc32,
                 .flags = entry.flags,
                 .method = entry.method};
  uint64_t length = localHeaderSize + entry.name.size();
  const bool isFolder = !entry.name.empty() && entry.name.back() == '/';
  if (isFolder) {
    span.dataEnd = span.end = addSaturating(span.start, length);
    return span;
  }
  span.dataEnd = addSaturating(span.start, addSaturating(length, entry.compressedSize));
  span.end = span.dataEnd;
  if ((entry.flags & flagDataDescriptor) != 0) span.end = addSaturating(span.dataEnd, 4);
  return span;
}

// Whether an entry whose local header is at `start`, at or after `earlier`'s, begins inside what
// reading `earlier` reads. APPNOTE 4.3.9: with flag bit 3 the data descriptor follows the data;
// yet writers set the flag and write none, and python's zipfile, unzip and Java, which never read
// the descriptor, read such an archive. A local header right where the data ends shows that
// there is none, and then the entry ends with its data. Anything else there is taken for the
// descriptor, which the read checks.
bool startsInside(const EntrySpan& earlier, uint64_t start) {
  return start < earlier.end && start != earlier.dataEnd;
}

// Whether two records describe one entry: the same local header, read the same way.
bool sameEntry(const EntrySpan& a, const EntrySpan& b) {
  return a.start == b.start && a.flags == b.flags && a.method == b.method && a.crc32 == b.crc32 &&
         a.compressedSize == b.compressedSize && a.uncompressedSize == b.uncompressedSize;
}

Error overlapping(const std::string& path) { return badArchive(path, "overlapping entries"); }

// Spans sorted by where they start, the directory's order among equal starts.
bool startsBefore(const EntrySpan& a, const EntrySpan& b) {
  return a.start != b.start ? a.start < b.start : a.index < b.index;
}

// Checks a directory whose records are out of the file's order, spansPerPass records at a time:
// their spans sorted and compared with each other, then every later record looked up among
// them, so that memory stays bounded whatever the directory holds. When one pass covers the
// whole directory, its sorted spans are kept, so that the walk finds a record's repeats;
// otherwise a record may only repeat the one before it.
Error checkOutOfOrder(CentralDirectory& directory, const ReadWindow& file, uint64_t recordCount) {
  const std::string& path = file.path;
  const bool onePass = recordCount <= spansPerPass;
  std::vector<EntrySpan> spans;
  spans.reserve(static_cast<size_t>(std::min<uint64_t>(recordCount, spansPerPass)));
  RecordCursor cursor;
  cursor.buffer = std::move(directory.walk.buffer);
  for (uint64_t first = 0; first < recordCount; first += spansPerPass) {
    startCursor(cursor, directory, *file.buffers);
    spans.clear();
    bool sorted = false;
    auto sortAndCompare = [&]() {
      sorted = true;
      std::sort(spans.begin(), spans.end(), startsBefore);
      // Of the spans before, the one that reaches furthest; ones that begin after it ends
      // overlap nothing before them.
      const EntrySpan* reaching = nullptr;
      for (size_t i = 0; i < spans.size(); ++i) {
        const bool repeat = i > 0 && sameEntry(spans[i - 1], spans[i]) &&
                            (onePass || spans[i].index == spans[i - 1].index + 1);
        if (reaching != nullptr && startsInside(*reaching, spans[i].start) && !repeat) {
          return false;
        }
        if (reaching == nullptr || spans[i].end > reaching->end) reaching = &spans[i];
      }
      return true;
    };
    for (;;) {
      auto [record, err] = nextRecord(cursor, file);
      if (err) return err;
      if (record.bytes == nullptr) break;
      if (record.index < first) continue;
      const EntrySpan span =
          spanOf(parseEntry(record.bytes).value, directory.baseOffset, record.index);
      if (span.end > file.fileSize) continue;
      if (record.index < first + spansPerPass) {
        spans.push_back(span);
        continue;
      }
      if (!sorted && !sortAndCompare()) return overlapping(path);
      // A later record: of the spans that start before it ends, only those of the last start
      // can reach it, the ones before them ending where those start.
      auto startingBefore = [&](uint64_t position) {
        return std::lower_bound(spans.begin(), spans.end(), position,
                                [](const EntrySpan& s, uint64_t at) { return s.start < at; });
      };
      auto after = startingBefore(span.end);
      // A local header right where its data ends: the record's entry has no data descriptor.
      if (after != spans.begin() && (after - 1)->start == span.dataEnd) {
        after = startingBefore(span.dataEnd);
      }
      if (after == spans.begin()) continue;
      const EntrySpan& last = *(after - 1);
      const EntrySpan* reaching = &last;
      for (auto it = after; it != spans.begin() && (it - 1)->start == last.start; --it) {
        if ((it - 1)->end > reaching->end) reaching = &*(it - 1);
      }
      if (last.start < span.start && !startsInside(*reaching, span.start)) continue;
      if (last.start > span.start) return overlapping(path);
      if (!sameEntry(last, span) || span.index != last.index + 1) return overlapping(path);
    }
    if (!sorted && !sortAndCompare()) return overlapping(path);
  }
  directory.walk.buffer = std::move(cursor.buffer);
  if (onePass) directory.spans = std::move(spans);
  return {};
}

// Reads every record once at open and checks its framing and Zip64 fields, the count, and that
// no two entries overlap, so that a damaged directory fails the open, not the walk. A jar whose
// records all pointed at one deflate stream of 1 GiB would otherwise inflate it once per
// record. Records that repeat one entry are read once (the walk marks them); any other overlap
// is refused. Records in the file's order, as writers leave them, are checked in this one pass.
Error checkRecords(CentralDirectory& directory, const ReadWindow& file, uint64_t entryCount) {
  const std::string& path = file.path;
  RecordCursor& cursor = directory.walk;
  startCursor(cursor, directory, *file.buffers);
  uint64_t recordCount = 0;
  std::optional<EntrySpan> previous, reaching;  // reaching: the span that reaches furthest
  bool inOrder = true;
  for (;;) {
    auto [record, err] = nextRecord(cursor, file);
    if (err) return err;
    if (record.bytes == nullptr) break;
    auto [entry, parseErr] = parseEntry(record.bytes);
    if (parseErr) return badArchive(path, parseErr.text);
    ++recordCount;
    if (!inOrder) continue;
    const EntrySpan span = spanOf(entry, directory.baseOffset, record.index);
    if (span.end > file.fileSize) continue;  // its read fails first: "data out of range"
    if (reaching && startsInside(*reaching, span.start) &&
        !(previous && sameEntry(*previous, span))) {
      inOrder = false;
    }
    if (!reaching || span.end > reaching->end) reaching = span;
    previous = span;
  }
  // Writers store more than 65,535 entries without Zip64, the 16-bit count keeping only its
  // low bits; so the counts are compared modulo 65,536.
  if ((recordCount & 0xFFFF) != (entryCount & 0xFFFF)) {
    return badArchive(path, "central directory holds " + std::to_string(recordCount) +
                                " entries, its end record " + std::to_string(entryCount));
  }
  if (!inOrder) {
    if (Error err = checkOutOfOrder(directory, file, recordCount)) return err;
  }
  // The walk starts afresh, with the records still in the buffer when they all fit.
  cursor.position = directory.start;
  cursor.index = 0;
  return {};
}

// Whether the walk has met the entry of `span` before, under an earlier record.
bool isRepeat(const CentralDirectory& directory, const EntrySpan& span) {
  if (directory.spans.empty()) {
    return directory.previous && sameEntry(*directory.previous, span);
  }
  auto first =
      std::lower_bound(directory.spans.begin(), directory.spans.end(), span.start,
                       [](const EntrySpan& s, uint64_t position) { return s.start < position; });
  return first != directory.spans.end() && first->index < span.index && sameEntry(*first, span);
}

}  // namespace

Result<CentralDirectory> readCentralDirectory(ReadWindow& file) {
  auto [place, err] = locateCentralDirectory(file);
  if (err) return {{}, err};
  CentralDirectory directory;
  directory.baseOffset = place.baseOffset;
  directory.start = place.start;
  directory.size = place.size;
  if (Error checkErr = checkRecords(directory, file, place.entryCount)) return {{}, checkErr};
  return {std::move(directory), {}};
}

Result<std::optional<ZipEntry>> nextDirectoryEntry(CentralDirectory& directory,
                                                   const ReadWindow& file) {
  auto [record, err] = nextRecord(directory.walk, file);
  if (err || record.bytes == nullptr) return {std::nullopt, err};
  auto [entry, parseErr] = parseEntry(record.bytes);
  if (parseErr) return {std::nullopt, badArchive(file.path, parseErr.text)};
  const EntrySpan span = spanOf(entry, directory.baseOffset, record.index);
  entry.repeat = isRepeat(directory, span);
  directory.previous = span;
  return {entry, {}};
}

void returnDirectoryBuffer(CentralDirectory& directory, JarBuffers& buffers) {
  returnRecordBuffer(directory.walk, buffers);
}
