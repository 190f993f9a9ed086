// zip_end_records.cpp - the end record, the Zip64 end records, and where they put the directory.
#include "zip/zip_end_records.h"

#include <algorithm>
#include <span>

#include "zip/zip_records.h"

namespace {

static_assert(windowCapacity >= endSearchSize, "the tail read at open fills the window");

Error notZip(const std::string& path) { return Error{"not a ZIP archive: " + path}; }

// What the search for the Zip64 end record found.
enum class Zip64Lookup { found, noLocator, noEndRecord };
struct Zip64Search {
  Zip64Lookup lookup = Zip64Lookup::found;
  uint64_t position = 0;  // the Zip64 end record's, when found
  Zip64EndRecord record{};
};

const char* missingText(Zip64Lookup lookup) {
  return lookup == Zip64Lookup::noLocator ? "Zip64 end locator missing"
                                          : "Zip64 end record missing";
}

// Finds the Zip64 end record of the archive whose end record sits at `endPosition`. Returns an
// error only when a read fails.
Result<Zip64Search> findZip64EndRecord(const ReadWindow& file, uint64_t endPosition) {
  Zip64Search search;
  if (endPosition < zip64LocatorSize) return {{.lookup = Zip64Lookup::noLocator}, {}};
  const uint64_t locatorPosition = endPosition - zip64LocatorSize;
  unsigned char locatorBuffer[zip64LocatorSize];
  auto [locatorBytes, locatorErr] =
      bytesInWindowOrRead(file, locatorBuffer, sizeof locatorBuffer, locatorPosition);
  if (locatorErr) return {search, locatorErr};
  const Zip64Locator locator = parseZip64Locator(locatorBytes);
  if (locator.signature != zip64LocatorSignature) {
    return {{.lookup = Zip64Lookup::noLocator}, {}};
  }
  // APPNOTE 4.3.15: the locator gives the Zip64 end record's offset, which misses when data was
  // put in front of the archive without adjusting offsets, and may then even hit the Zip64 end
  // record of another archive in front of this one. So the record is first looked for where it
  // stands, right before the locator (its size field then saying it has no extensible data),
  // and only then at the recorded offset, where one with extensible data stands.
  for (bool atRecorded : {false, true}) {
    uint64_t position = locator.endRecordOffset;
    if (!atRecorded) {
      if (locatorPosition < zip64EndRecordSize) continue;
      position = locatorPosition - zip64EndRecordSize;
    } else if (file.fileSize < zip64EndRecordSize ||
               position > file.fileSize - zip64EndRecordSize) {
      continue;
    }
    unsigned char recordBuffer[zip64EndRecordSize];
    auto [bytes, err] = bytesInWindowOrRead(file, recordBuffer, zip64EndRecordSize, position);
    if (err) return {search, err};
    const Zip64EndRecord record = parseZip64EndRecord(bytes);
    if (record.signature == zip64EndRecordSignature &&
        (atRecorded || record.recordSize == zip64EndRecordPlainSize)) {
      return {{.lookup = Zip64Lookup::found, .position = position, .record = record}, {}};
    }
  }
  return {{.lookup = Zip64Lookup::noEndRecord}, {}};
}

// APPNOTE 4.3.16: the end record closes the file, followed only by its comment; returns the
// offset in `tail` of the last signature in reach whose comment length fits the file, or
// tail.size() when there is none.
size_t findEndRecord(std::span<const unsigned char> tail) {
  for (size_t at = tail.size() - endRecordSize + 1; at-- > 0;) {
    if (get32(tail.data() + at) == endRecordSignature &&
        at + endRecordSize + parseEndRecord(tail.data() + at).commentLength <= tail.size()) {
      return at;
    }
  }
  return tail.size();
}

}  // namespace

Result<DirectoryPlace> locateCentralDirectory(ReadWindow& file) {
  const std::string& path = file.path;
  const uint64_t fileSize = file.fileSize;
  if (fileSize < endRecordSize) return {{}, notZip(path)};

  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, endSearchSize));
  const uint64_t tailStart = fileSize - tailSize;
  auto [tail, tailErr] = readTail(file, tailSize);
  if (tailErr) return {{}, tailErr};
  const size_t found = findEndRecord({tail, tailSize});
  if (found == tailSize) return {{}, notZip(path)};
  const EndRecord end = parseEndRecord(tail + found);
  const uint64_t endPosition = tailStart + found;
  uint64_t entryCount = end.entryCount;
  uint64_t directorySize = end.directorySize;
  uint64_t directoryOffset = end.directoryOffset;
  uint64_t recordsEnd = endPosition;  // where the directory's end records start

  // APPNOTE 4.4.1.4: a saturated field means that the Zip64 end record holds the value. Some
  // writers add the Zip64 records without needing them; they still stand between the directory
  // and the end record, so the base offset below is measured from them either way.
  const bool saturated = end.entriesOnDisk == saturated16 || entryCount == saturated16 ||
                         directorySize == saturated32 || directoryOffset == saturated32;
  auto [zip64, zip64Err] = findZip64EndRecord(file, endPosition);
  if (zip64Err) return {{}, zip64Err};
  if (saturated) {
    if (zip64.lookup != Zip64Lookup::found)
      return {{}, badArchive(path, missingText(zip64.lookup))};
    entryCount = zip64.record.entryCount;
    directorySize = zip64.record.directorySize;
    directoryOffset = zip64.record.directoryOffset;
  }
  if (zip64.lookup == Zip64Lookup::found) recordsEnd = zip64.position;

  // The base offset is what data in front of the archive adds to every recorded offset. The
  // directory ends where the end records begin, so the offset is measured from where they stand:
  // zero when the offsets were adjusted for the data in front. Only when no directory record
  // starts there is the recorded offset taken as it is. Trying the recorded offset first would
  // read another archive glued in front of this one whose directory happens to stand there,
  // where the game's loader, unzip and python read this one.
  DirectoryPlace directory;
  directory.entryCount = entryCount;
  const bool measurable =
      directorySize <= recordsEnd && directoryOffset <= recordsEnd - directorySize;
  const uint64_t measured = measurable ? recordsEnd - directorySize - directoryOffset : 0;
  bool located = false;
  for (const bool atMeasured : {true, false}) {
    if (atMeasured && !measurable) continue;
    const uint64_t base = atMeasured ? measured : 0;
    const uint64_t start = base + directoryOffset;  // at most recordsEnd when measured
    if (start > fileSize || fileSize - start < 4) continue;
    unsigned char signatureBuffer[4];
    auto [signature, err] =
        bytesInWindowOrRead(file, signatureBuffer, sizeof signatureBuffer, start);
    if (err) return {{}, err};
    if (get32(signature) == directoryRecordSignature) {
      directory.baseOffset = base;
      located = true;
      break;
    }
  }
  // No record at either place: an empty directory, or a damaged one that the walk below judges.
  if (!located) {
    if (!measurable) return {{}, badArchive(path, "central directory out of range")};
    directory.baseOffset = measured;
  }
  directory.start = directory.baseOffset + directoryOffset;
  directory.size = directorySize;
  // The records must lie inside the file.
  if (directory.start > fileSize || directorySize > fileSize - directory.start) {
    return {{}, badArchive(path, "central directory out of range")};
  }
  return {directory, {}};
}
