// zip_directory.cpp - the central directory: its records checked at open, then walked.
#include "zip/zip_directory.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <span>
#include <string_view>

#include "zip/spill_file.h"
#include "zip/zip_end_records.h"
#include "zip/zip_records.h"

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

// Spans sorted by where they start, the directory's order among equal starts.
bool startsBefore(const EntrySpan& a, const EntrySpan& b) {
  return a.start != b.start ? a.start < b.start : a.index < b.index;
}

// The check of spans in sorted order: each one against the span before it that reaches
// furthest, unless it repeats the span right before it. With `repeatsAnywhere` a repeat may stand
// anywhere in the directory; otherwise only right after the record it repeats, since the walk
// then knows only the record before each.
class OverlapSweep {
 public:
  explicit OverlapSweep(bool repeatsAnywhere) : repeatsAnywhere_(repeatsAnywhere) {}

  // Takes the next span; returns false when it overlaps one before it.
  bool accepts(const EntrySpan& span) {
    // Plain values, not std::optional: g++ 12 at -O3 takes an empty optional's span for one read
    // uninitialized.
    if (first_) {
      first_ = false;
      previous_ = reaching_ = span;
      return true;
    }
    const bool repeat =
        sameEntry(previous_, span) && (repeatsAnywhere_ || span.index == previous_.index + 1);
    if (startsInside(reaching_, span.start) && !repeat) return false;
    if (span.end > reaching_.end) reaching_ = span;
    previous_ = span;
    return true;
  }

 private:
  bool repeatsAnywhere_;
  bool first_ = true;
  EntrySpan previous_, reaching_;  // reaching: the span that reaches furthest
};

// Reads the directory's records once more and gives `take` the span of each, in directory
// order, but for spans that run past the end of the file (their read fails first).
template <typename Take>
Error forEachSpan(CentralDirectory& directory, const ReadWindow& file, const Take& take) {
  RecordCursor cursor;
  cursor.buffer = std::move(directory.walk.buffer);
  startCursor(cursor, directory, *file.buffers);
  for (;;) {
    auto [record, err] = nextRecord(cursor, file);
    if (err) return err;
    if (record.bytes == nullptr) break;
    const EntrySpan span =
        spanOf(parseEntry(record.bytes).value, directory.baseOffset, record.index);
    if (span.end > file.fileSize) continue;
    if (Error takeErr = take(span)) return takeErr;
  }
  directory.walk.buffer = std::move(cursor.buffer);
  return {};
}

// A larger directory's spans are sorted in runs written to a temporary file, then merged fanIn
// runs at a time, each run read through a share of the same run's room, until one merge gives
// them all in order: O(n log n) time, and memory that does not grow with the directory.
constexpr size_t mergeOutputSpans = 1024;

// A file of spans, as this process wrote them.
struct SpanFile {
  FileHandle file;

  Error write(const EntrySpan* spans, size_t count, uint64_t at) const {
    if (SystemCall call = writeAt(file.get(), reinterpret_cast<const unsigned char*>(spans),
                                  count * sizeof(EntrySpan), at * sizeof(EntrySpan))) {
      return systemError("write", "a temporary file", call);
    }
    return {};
  }
  Error read(EntrySpan* spans, size_t count, uint64_t at) const {
    auto* out = reinterpret_cast<unsigned char*>(spans);
    size_t size = count * sizeof(EntrySpan);
    uint64_t offset = at * sizeof(EntrySpan);
    while (size > 0) {
      const ReadAt got = readAt(file.get(), out, size, offset);
      if (got.call.errnum == EINTR) continue;
      if (got.call) return systemError("read", "a temporary file", got.call);
      if (got.got == 0) return Error{"read a temporary file: cut short"};
      out += got.got;
      size -= got.got;
      offset += got.got;
    }
    return {};
  }
};

// Merges the sorted runs of `runLength` spans (the last one shorter) that make up the spans
// [first, last) of `from`, at most limits.fanIn of them, giving each span to `take` in sorted
// order. `buffer` holds limits.runLength spans, shared among the runs.
template <typename Take>
Error mergeRuns(const SpanFile& from, uint64_t first, uint64_t last, uint64_t runLength,
                const SpanSortLimits& limits, std::vector<EntrySpan>& buffer, const Take& take) {
  struct Run {
    uint64_t next, end;  // the spans of the file not yet read
    size_t bufferStart, position, length;
  };
  std::vector<Run> runs;
  const uint64_t runCount = (last - first + runLength - 1) / runLength;
  assert(runCount <= limits.fanIn && limits.runLength >= limits.fanIn);
  (void)runCount;
  const size_t share = limits.runLength / limits.fanIn;
  buffer.resize(limits.runLength);
  auto refill = [&](Run& run) -> Error {
    run.position = 0;
    run.length = static_cast<size_t>(std::min<uint64_t>(share, run.end - run.next));
    if (Error err = from.read(buffer.data() + run.bufferStart, run.length, run.next)) return err;
    run.next += run.length;
    return {};
  };
  for (uint64_t at = first; at < last; at += runLength) {
    runs.push_back(Run{at, std::min(last, at + runLength), runs.size() * share, 0, 0});
    if (Error err = refill(runs.back())) return err;
  }
  auto head = [&](size_t run) -> const EntrySpan& {
    return buffer[runs[run].bufferStart + runs[run].position];
  };
  // A heap of the runs by their next span; the smallest on top.
  std::vector<size_t> heap;
  auto later = [&](size_t a, size_t b) { return startsBefore(head(b), head(a)); };
  for (size_t run = 0; run < runs.size(); ++run) {
    if (runs[run].length > 0) heap.push_back(run);
  }
  std::make_heap(heap.begin(), heap.end(), later);
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end(), later);
    const size_t run = heap.back();
    if (Error err = take(head(run))) return err;
    Run& taken = runs[run];
    if (++taken.position == taken.length) {
      if (taken.next == taken.end) {
        heap.pop_back();
        continue;
      }
      if (Error err = refill(taken)) return err;
    }
    std::push_heap(heap.begin(), heap.end(), later);
  }
  return {};
}

Error overlapping(const std::string& path) { return badArchive(path, "overlapping entries"); }

// Checks a directory of more than limits.inMemory records, out of the file's order: all its
// spans in sorted order through a temporary file, a repeat standing only right after its record.
Error checkOutOfOrderInRuns(CentralDirectory& directory, const ReadWindow& file,
                            const SpanSortLimits& limits) {
  const std::string& path = file.path;
  auto [opened, openErr] = openSpillFile();
  if (openErr) return openErr;
  SpanFile runs{std::move(opened)};
  std::vector<EntrySpan> spans;
  spans.reserve(limits.runLength);
  uint64_t total = 0;
  auto writeRun = [&]() -> Error {
    std::sort(spans.begin(), spans.end(), startsBefore);
    if (Error err = runs.write(spans.data(), spans.size(), total)) return err;
    total += spans.size();
    spans.clear();
    return {};
  };
  if (Error err = forEachSpan(directory, file, [&](const EntrySpan& span) -> Error {
        spans.push_back(span);
        return spans.size() == limits.runLength ? writeRun() : Error{};
      })) {
    return err;
  }
  if (!spans.empty()) {
    if (Error err = writeRun()) return err;
  }
  // Merges into a second file until fanIn runs or fewer are left; each merge's run takes the
  // place of the runs it merged.
  uint64_t runLength = limits.runLength;
  SpanFile merged;
  std::vector<EntrySpan> output;
  while ((total + runLength - 1) / runLength > limits.fanIn) {
    if (!merged.file.isOpen()) {
      auto [second, err] = openSpillFile();
      if (err) return err;
      merged.file = std::move(second);
      output.reserve(mergeOutputSpans);
    }
    const uint64_t mergedLength = runLength * limits.fanIn;
    for (uint64_t first = 0; first < total; first += mergedLength) {
      uint64_t written = first;
      auto flush = [&]() -> Error {
        Error err = merged.write(output.data(), output.size(), written);
        written += output.size();
        output.clear();
        return err;
      };
      if (Error err = mergeRuns(runs, first, std::min(total, first + mergedLength), runLength,
                                limits, spans, [&](const EntrySpan& span) -> Error {
                                  output.push_back(span);
                                  return output.size() == mergeOutputSpans ? flush() : Error{};
                                })) {
        return err;
      }
      if (Error err = flush()) return err;
    }
    std::swap(runs, merged);
    runLength = mergedLength;
  }
  // The merge ends at the first overlap, with its error.
  OverlapSweep sweep(false);
  return mergeRuns(runs, 0, total, runLength, limits, spans, [&](const EntrySpan& span) {
    return sweep.accepts(span) ? Error{} : overlapping(path);
  });
}

// Checks a directory whose records are out of the file's order: their spans sorted and each
// compared with the one before it that reaches furthest. Up to limits.inMemory records, in memory,
// and the sorted spans are kept, so that the walk finds a record's repeats; beyond, in sorted
// runs through a temporary file.
Error checkOutOfOrder(CentralDirectory& directory, const ReadWindow& file, uint64_t recordCount,
                      const SpanSortLimits& limits) {
  if (recordCount > limits.inMemory) return checkOutOfOrderInRuns(directory, file, limits);
  std::vector<EntrySpan> spans;
  spans.reserve(static_cast<size_t>(recordCount));
  if (Error err = forEachSpan(directory, file, [&](const EntrySpan& span) {
        spans.push_back(span);
        return Error{};
      })) {
    return err;
  }
  std::sort(spans.begin(), spans.end(), startsBefore);
  OverlapSweep sweep(true);
  for (const EntrySpan& span : spans) {
    if (!sweep.accepts(span)) return overlapping(file.path);
  }
  directory.spans = std::move(spans);
  return {};
}

// Reads every record once at open and checks its framing and Zip64 fields, the count, and that
// no two entries overlap, so that a damaged directory fails the open, not the walk. A jar whose
// records all pointed at one deflate stream of 1 GiB would otherwise inflate it once per
// record. Records that repeat one entry are read once (the walk marks them); any other overlap
// is refused. Records in the file's order, as writers leave them, are checked in this one pass.
Error checkRecords(CentralDirectory& directory, const ReadWindow& file, uint64_t entryCount,
                   const SpanSortLimits& limits) {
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
    const std::span<const std::string_view> names = file.buffers->namesToNote;
    for (size_t i = 0; i < names.size() && i < 32; ++i) {
      if (entry.name == names[i]) directory.notedNames |= uint32_t{1} << i;
    }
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
    if (Error err = checkOutOfOrder(directory, file, recordCount, limits)) return err;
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

Result<CentralDirectory> readCentralDirectory(ReadWindow& file, const SpanSortLimits& limits) {
  auto [place, err] = locateCentralDirectory(file);
  if (err) return {{}, err};
  CentralDirectory directory;
  directory.baseOffset = place.baseOffset;
  directory.start = place.start;
  directory.size = place.size;
  if (Error checkErr = checkRecords(directory, file, place.entryCount, limits))
    return {{}, checkErr};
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
