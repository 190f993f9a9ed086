// zip_reader.cpp - reads a ZIP archive's entries in central-directory order.
#include "zip_reader.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

namespace {

// APPNOTE 4.3.7, 4.3.12, 4.3.16, 4.3.14, 4.3.15, 4.3.9: record signatures.
constexpr uint32_t localHeaderSignature = 0x04034b50;
constexpr uint32_t directoryRecordSignature = 0x02014b50;
constexpr uint32_t endRecordSignature = 0x06054b50;
constexpr uint32_t zip64EndRecordSignature = 0x06064b50;
constexpr uint32_t zip64LocatorSignature = 0x07064b50;
constexpr uint32_t dataDescriptorSignature = 0x08074b50;

// APPNOTE 4.3.7, 4.3.12, 4.3.16, 4.3.14, 4.3.15: fixed sizes of the records.
constexpr size_t localHeaderSize = 30;
constexpr size_t directoryRecordSize = 46;
constexpr size_t endRecordSize = 22;
constexpr size_t zip64EndRecordSize = 56;
constexpr size_t zip64LocatorSize = 20;
// The end record with the longest comment: 22 + 65,535 bytes.
constexpr size_t endSearchSize = endRecordSize + 0xFFFF;

constexpr uint16_t flagEncrypted = 1 << 0;       // APPNOTE 4.4.4 bit 0
constexpr uint16_t flagDataDescriptor = 1 << 3;  // APPNOTE 4.4.4 bit 3
constexpr uint16_t methodStored = 0;
constexpr uint16_t methodDeflated = 8;
constexpr uint16_t zip64ExtraId = 0x0001;  // APPNOTE 4.5.3

// Entries whose recorded sizes are both at most this are inflated whole by libdeflate into a
// buffer reused for the whole run; larger ones stream through zlib in pieces.
constexpr uint64_t wholeBufferLimit = 8 << 20;
// zlib's pieces, for input and output alike; also the stored path's read size.
constexpr size_t pieceSize = 256 << 10;
// Read beyond the name with the local header, so that the local extra field and the data
// usually arrive in the same pread; a local header's extra rarely differs from the directory's.
constexpr size_t localExtraAllowance = 64;
// The most a read brings ahead of what an entry needs: enough that a walk through many small
// entries costs a pread per MiB rather than one each, little beside the inflate buffers.
constexpr size_t windowCapacity = 1 << 20;
static_assert(windowCapacity >= endSearchSize);
// The data descriptor's signature and CRC-32 (APPNOTE 4.3.9).
constexpr size_t descriptorPrefixSize = 8;

uint16_t get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t get32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t get64(const unsigned char* p) {
  return static_cast<uint64_t>(get32(p)) | (static_cast<uint64_t>(get32(p + 4)) << 32);
}

// The buffers and inflaters of the run: allocated once, grown to the largest entry met (never
// beyond wholeBufferLimit plus headers), so that checking an entry allocates nothing.
struct Workspace {
  libdeflate_decompressor* decompressor = nullptr;
  z_stream zlib{};
  bool zlibReady = false;
  std::vector<unsigned char> input;   // local header, compressed data, descriptor
  std::vector<unsigned char> output;  // whole-buffer inflate
  std::vector<unsigned char> zlibInput, zlibOutput;
  std::vector<unsigned char> spareWindow;  // an archive's window, kept between archives
};

Workspace& workspace() {
  static Workspace space;
  return space;
}

// Grows `buffer` to at least `size` bytes, by doubling so that growth stays rare.
unsigned char* reserve(std::vector<unsigned char>& buffer, size_t size) {
  if (buffer.size() < size) buffer.resize(std::max(size, buffer.size() * 2));
  return buffer.data();
}

Error notZip(const std::string& path) { return Error{"not a ZIP archive: " + path}; }
Error badArchive(const std::string& path, std::string_view fault) {
  return Error{"invalid ZIP archive " + path + ": " + std::string(fault)};
}
Error entryError(std::string_view fault, const ZipEntry& entry) {
  std::string text(fault);
  text.append(" in entry ").append(entry.name);
  return Error{std::move(text)};
}

// Reads exactly `size` bytes at `offset`. A short read means that the file shrank after fstat.
Error readAt(const ZipArchive& archive, void* buffer, size_t size, uint64_t offset) {
  auto* out = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    ssize_t n = pread(archive.file.get(), out, size, static_cast<off_t>(offset));
    if (n < 0) {
      if (errno == EINTR) continue;
      return systemError("read", archive.path, errno);
    }
    if (n == 0) return Error{"read " + archive.path + ": unexpected end of file"};
    out += n;
    size -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return {};
}

// Reads at least `needed` and at most `size` bytes at `offset`; returns how many it read.
Result<size_t> readAtLeast(const ZipArchive& archive, unsigned char* buffer, size_t needed,
                           size_t size, uint64_t offset) {
  size_t got = 0;
  while (got < needed) {
    ssize_t n =
        pread(archive.file.get(), buffer + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return {got, systemError("read", archive.path, errno)};
    }
    if (n == 0) return {got, Error{"read " + archive.path + ": unexpected end of file"}};
    got += static_cast<size_t>(n);
  }
  return {got, {}};
}

// Gives `archive` a window buffer: the one the last archive left, else a new one.
void takeWindow(ZipArchive& archive) {
  std::vector<unsigned char>& spare = workspace().spareWindow;
  if (spare.size() == windowCapacity) {
    archive.window = std::move(spare);
  } else {
    archive.window.resize(windowCapacity);
  }
  archive.windowLength = 0;
}

// Keeps the window of a closed archive for the next one, so that a run allocates it once.
void returnWindow(ZipArchive& archive) {
  std::vector<unsigned char>& spare = workspace().spareWindow;
  if (archive.window.size() == windowCapacity && spare.empty()) spare = std::move(archive.window);
  archive.window.clear();
  archive.windowLength = 0;
}

// Returns the bytes at [offset, offset + size) from the window, or null when they do not all
// lie in it.
const unsigned char* fromWindow(const ZipArchive& archive, uint64_t offset, size_t size) {
  if (offset < archive.windowStart) return nullptr;
  const uint64_t at = offset - archive.windowStart;
  const size_t length = std::min(archive.windowLength, archive.window.size());  // moved from: 0
  if (at > length || size > length - at) return nullptr;
  return archive.window.data() + at;
}

// Returns the `size` bytes at `offset`: from the window when it holds them, else read into
// `buffer`, which must have room for them.
Result<const unsigned char*> bytesAt(const ZipArchive& archive, unsigned char* buffer, size_t size,
                                     uint64_t offset) {
  if (const unsigned char* cached = fromWindow(archive, offset, size)) return {cached, {}};
  Error err = readAt(archive, buffer, size, offset);
  return {buffer, std::move(err)};
}

// Returns the `size` bytes at `offset` (all inside the file), refilling the window when they are
// not in it. A span that starts inside the window continues a walk forward through the file, so
// each such refill reads twice as far ahead, up to the window's capacity; any other span is read
// as it is, so a walk in another order than the file's never reads more than it uses.
Result<const unsigned char*> windowBytes(ZipArchive& archive, size_t size, uint64_t offset) {
  if (const unsigned char* cached = fromWindow(archive, offset, size)) return {cached, {}};
  if (size > archive.window.size()) {
    unsigned char* into = reserve(workspace().input, size);
    Error err = readAt(archive, into, size, offset);
    return {into, std::move(err)};
  }
  const bool forward =
      offset >= archive.windowStart && offset - archive.windowStart <= archive.windowLength;
  archive.readAhead =
      forward ? std::min(archive.window.size(), std::max(size, 2 * archive.readAhead)) : size;
  const auto length =
      static_cast<size_t>(std::min<uint64_t>(archive.readAhead, archive.fileSize - offset));
  auto [got, err] =
      readAtLeast(archive, archive.window.data(), size, std::max(size, length), offset);
  archive.windowStart = offset;
  archive.windowLength = err ? 0 : got;
  return {archive.window.data(), std::move(err)};
}

// What the search for the Zip64 end record found.
struct Zip64Search {
  uint64_t position = 0;  // the Zip64 end record's, when found
  std::string missing;    // empty when found; else what is not there
  Error err;              // a read that failed
};

// Finds the Zip64 end record of the archive whose end record sits at `endPosition` and copies it
// into `record`.
Zip64Search findZip64EndRecord(const ZipArchive& archive, uint64_t endPosition,
                               unsigned char* record) {
  Zip64Search search;
  const uint64_t fileSize = archive.fileSize;
  if (endPosition < zip64LocatorSize) {
    search.missing = "Zip64 end locator missing";
    return search;
  }
  const uint64_t locatorPosition = endPosition - zip64LocatorSize;
  unsigned char locatorBuffer[zip64LocatorSize];
  auto [locator, locatorErr] =
      bytesAt(archive, locatorBuffer, sizeof locatorBuffer, locatorPosition);
  if (locatorErr) {
    search.err = locatorErr;
    return search;
  }
  if (get32(locator) != zip64LocatorSignature) {
    search.missing = "Zip64 end locator missing";
    return search;
  }
  // APPNOTE 4.3.15: the locator gives the Zip64 end record's offset. When data was put in front
  // of the archive without adjusting offsets, that offset misses; the record then sits right
  // before the locator, and its size field must say it has no extensible data (44).
  uint64_t position = get64(locator + 8);
  for (bool atRecorded : {true, false}) {
    if (!atRecorded) {
      if (locatorPosition < zip64EndRecordSize) break;
      position = locatorPosition - zip64EndRecordSize;
    } else if (fileSize < zip64EndRecordSize || position > fileSize - zip64EndRecordSize) {
      continue;
    }
    auto [bytes, err] = bytesAt(archive, record, zip64EndRecordSize, position);
    if (err) {
      search.err = err;
      return search;
    }
    if (bytes != record) std::memcpy(record, bytes, zip64EndRecordSize);
    if (get32(record) == zip64EndRecordSignature && (atRecorded || get64(record + 4) == 44)) {
      search.position = position;
      return search;
    }
  }
  search.missing = "Zip64 end record missing";
  return search;
}

// Parses the directory record at `record` (its framing already checked) into `entry`, applying
// its Zip64 extra field.
Error parseRecord(const unsigned char* record, ZipEntry& entry) {
  const uint16_t nameLength = get16(record + 28);
  const uint16_t extraLength = get16(record + 30);
  entry.name =
      std::string_view(reinterpret_cast<const char*>(record + directoryRecordSize), nameLength);
  entry.flags = get16(record + 8);
  entry.method = get16(record + 10);
  entry.crc32 = get32(record + 16);
  const uint32_t compressedSize = get32(record + 20);
  const uint32_t uncompressedSize = get32(record + 24);
  const uint32_t localHeaderOffset = get32(record + 42);
  entry.compressedSize = compressedSize;
  entry.uncompressedSize = uncompressedSize;
  entry.localHeaderOffset = localHeaderOffset;

  constexpr uint32_t saturated = 0xFFFFFFFF;
  if (compressedSize != saturated && uncompressedSize != saturated &&
      localHeaderOffset != saturated) {
    return {};
  }
  // APPNOTE 4.5.3: the Zip64 extended information holds only the fields saturated in the
  // record, in the order uncompressed size, compressed size, local header offset.
  const unsigned char* extra = record + directoryRecordSize + nameLength;
  const unsigned char* extraEnd = extra + extraLength;
  while (extraEnd - extra >= 4) {
    const uint16_t id = get16(extra);
    const uint16_t size = get16(extra + 2);
    const unsigned char* value = extra + 4;
    if (size > extraEnd - value) break;  // a damaged extra block: nothing more to find in it
    if (id == zip64ExtraId) {
      const unsigned char* valueEnd = value + size;
      for (uint64_t* field :
           {uncompressedSize == saturated ? &entry.uncompressedSize : nullptr,
            compressedSize == saturated ? &entry.compressedSize : nullptr,
            localHeaderOffset == saturated ? &entry.localHeaderOffset : nullptr}) {
        if (field == nullptr) continue;
        if (valueEnd - value < 8) return entryError("Zip64 extra field too short", entry);
        *field = get64(value);
        value += 8;
      }
      return {};
    }
    extra = value + size;
  }
  return entryError("Zip64 extra field missing", entry);
}

// Checks that a directory record starts at `offset` and fits in `directory`. Returns its length,
// or 0 when no record starts there (the walk ends) and an error when one starts but is cut off.
Result<size_t> recordLength(const ZipArchive& archive, size_t offset) {
  const std::vector<unsigned char>& directory = archive.directory;
  const size_t left = directory.size() - offset;
  if (left < 4 || get32(directory.data() + offset) != directoryRecordSignature) return {0, {}};
  if (left < directoryRecordSize) {
    return {0, badArchive(archive.path, "central directory record cut off")};
  }
  const unsigned char* record = directory.data() + offset;
  const size_t length = directoryRecordSize + get16(record + 28) + get16(record + 30) +
                        get16(record + 32);  // name, extra field, file comment
  if (length > left) return {0, badArchive(archive.path, "central directory record cut off")};
  return {length, {}};
}

// Finds the end records, reads the central directory and checks its framing.
Error readDirectory(ZipArchive& archive) {
  const std::string& path = archive.path;
  const uint64_t fileSize = archive.fileSize;
  if (fileSize < endRecordSize) return notZip(path);

  // APPNOTE 4.3.16: the end record closes the file, followed only by its comment; take the
  // last signature in reach whose comment length fits the file.
  const size_t tailSize = static_cast<size_t>(std::min<uint64_t>(fileSize, endSearchSize));
  const uint64_t tailStart = fileSize - tailSize;
  takeWindow(archive);
  unsigned char* tail = archive.window.data();
  if (Error err = readAt(archive, tail, tailSize, tailStart)) return err;
  archive.windowStart = tailStart;
  archive.windowLength = tailSize;
  size_t found = tailSize;
  for (size_t at = tailSize - endRecordSize + 1; at-- > 0;) {
    if (get32(tail + at) == endRecordSignature &&
        at + endRecordSize + get16(tail + at + 20) <= tailSize) {
      found = at;
      break;
    }
  }
  if (found == tailSize) return notZip(path);
  const unsigned char* end = tail + found;
  const uint64_t endPosition = tailStart + found;
  uint64_t entriesOnDisk = get16(end + 8);
  uint64_t entryCount = get16(end + 10);
  uint64_t directorySize = get32(end + 12);
  uint64_t directoryOffset = get32(end + 16);
  uint64_t recordsEnd = endPosition;  // where the directory's end records start

  // APPNOTE 4.4.1.4: a saturated field means that the Zip64 end record holds the value. Some
  // writers add the Zip64 records without needing them; they still stand between the directory
  // and the end record, so the base offset below is measured from them either way.
  const bool saturated = entriesOnDisk == 0xFFFF || entryCount == 0xFFFF ||
                         directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF;
  unsigned char record[zip64EndRecordSize];
  const Zip64Search zip64 = findZip64EndRecord(archive, endPosition, record);
  if (zip64.err) return zip64.err;
  if (saturated) {
    if (!zip64.missing.empty()) return badArchive(path, zip64.missing);
    entriesOnDisk = get64(record + 24);
    entryCount = get64(record + 32);
    directorySize = get64(record + 40);
    directoryOffset = get64(record + 48);
  }
  if (zip64.missing.empty()) recordsEnd = zip64.position;

  // The base offset is what data in front of the archive adds to every recorded offset: zero
  // when the offsets were adjusted for it, which a directory record at the recorded offset shows.
  uint64_t base = 0;
  unsigned char signatureBuffer[4];
  bool atRecorded = directoryOffset <= fileSize - 4;
  if (atRecorded) {
    auto [signature, err] =
        bytesAt(archive, signatureBuffer, sizeof signatureBuffer, directoryOffset);
    if (err) return err;
    atRecorded = get32(signature) == directoryRecordSignature;
  }
  if (!atRecorded) {
    if (directorySize > recordsEnd || directoryOffset > recordsEnd - directorySize) {
      return badArchive(path, "central directory out of range");
    }
    base = recordsEnd - directorySize - directoryOffset;
  }
  const uint64_t directoryStart = base + directoryOffset;
  // Checked before allocating: the directory must lie inside the file.
  if (directoryStart > fileSize || directorySize > fileSize - directoryStart) {
    return badArchive(path, "central directory out of range");
  }
  archive.baseOffset = base;
  archive.entryCount = entryCount;
  archive.directory.resize(static_cast<size_t>(directorySize));
  if (const unsigned char* cached = fromWindow(archive, directoryStart, archive.directory.size())) {
    std::copy(cached, cached + archive.directory.size(), archive.directory.begin());
  } else if (Error err = readAt(archive, archive.directory.data(), archive.directory.size(),
                                directoryStart)) {
    return err;
  }

  // Check every record's framing and Zip64 fields now, so that a damaged directory fails the
  // open, not the walk. Records run until the signature stops (APPNOTE 4.3.12).
  uint64_t records = 0;
  ZipEntry entry;
  for (size_t offset = 0;;) {
    auto [length, err] = recordLength(archive, offset);
    if (err) return err;
    if (length == 0) break;
    if (Error parseErr = parseRecord(archive.directory.data() + offset, entry)) {
      return badArchive(path, parseErr.text);
    }
    offset += length;
    ++records;
  }
  // Writers store more than 65,535 entries without Zip64, the 16-bit count keeping only its
  // low bits; so the counts are compared modulo 65,536.
  if ((records & 0xFFFF) != (entryCount & 0xFFFF)) {
    return badArchive(path, "central directory holds " + std::to_string(records) +
                                " entries, its end record " + std::to_string(entryCount));
  }
  return {};
}

// Inflates `compressedSize` bytes with zlib, fed in pieces from `memory` when not null, else
// from the file at `dataStart`. Appends the output to `data` when not null and returns its
// CRC-32 in `crc`. Names every fault of the stream; the whole-buffer path re-runs this to name
// its own failures the same way.
Error inflateWithZlib(const ZipArchive& archive, const ZipEntry& entry, uint64_t dataStart,
                      const unsigned char* memory, std::string* data, uint32_t& crc) {
  Workspace& space = workspace();
  z_stream& stream = space.zlib;
  if (!space.zlibReady) {
    // windowBits -15: a raw deflate stream, no zlib header (APPNOTE 4.4.5, method 8).
    if (inflateInit2(&stream, -15) != Z_OK) return entryError("cannot start inflating", entry);
    space.zlibReady = true;
    space.zlibInput.resize(pieceSize);
    space.zlibOutput.resize(pieceSize);
  } else if (inflateReset(&stream) != Z_OK) {
    return entryError("cannot start inflating", entry);
  }
  uint64_t inputLeft = entry.compressedSize;
  uint64_t position = dataStart;
  uint64_t produced = 0;
  crc = 0;
  stream.avail_in = 0;
  for (;;) {
    if (stream.avail_in == 0 && inputLeft > 0) {
      // avail_in is 32 bits wide: feed the input in pieces.
      if (memory != nullptr) {
        const uint64_t piece = std::min<uint64_t>(inputLeft, 1u << 30);
        stream.next_in = const_cast<Bytef*>(memory);
        stream.avail_in = static_cast<uInt>(piece);
        memory += piece;
        inputLeft -= piece;
      } else {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(inputLeft, pieceSize));
        if (Error err = readAt(archive, space.zlibInput.data(), piece, position)) return err;
        stream.next_in = space.zlibInput.data();
        stream.avail_in = static_cast<uInt>(piece);
        position += piece;
        inputLeft -= piece;
      }
    }
    // Ask for at most one byte beyond the recorded size, so that more output is noticed at once.
    const uint64_t room = entry.uncompressedSize - produced;
    const size_t want =
        room >= pieceSize ? pieceSize : static_cast<size_t>(room) + 1;  // room < pieceSize here
    stream.next_out = space.zlibOutput.data();
    stream.avail_out = static_cast<uInt>(want);
    const int status = inflate(&stream, Z_NO_FLUSH);
    const size_t got = want - stream.avail_out;
    if (got > room) {
      return entryError("size mismatch: more than the recorded " +
                            std::to_string(entry.uncompressedSize) + " bytes",
                        entry);
    }
    if (got > 0) {
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, space.zlibOutput.data(), got));
      if (data != nullptr)
        data->append(reinterpret_cast<const char*>(space.zlibOutput.data()), got);
      produced += got;
    }
    if (status == Z_STREAM_END) break;  // bytes left in the compressed size are ignored
    if (status == Z_DATA_ERROR) {
      return entryError(std::string("invalid deflate data (") +
                            (stream.msg != nullptr ? stream.msg : "no reason given") + ")",
                        entry);
    }
    if (status == Z_MEM_ERROR) return entryError("out of memory inflating", entry);
    if (status != Z_OK && status != Z_BUF_ERROR) return entryError("cannot inflate", entry);
    // inflate stops short of the output room only when its input is used up.
    if ((status == Z_BUF_ERROR || stream.avail_out != 0) && stream.avail_in == 0 &&
        inputLeft == 0) {
      return entryError("unexpected end of deflate data", entry);
    }
  }
  if (produced != entry.uncompressedSize) {
    return entryError("size mismatch: " + std::to_string(produced) + " bytes, recorded " +
                          std::to_string(entry.uncompressedSize),
                      entry);
  }
  return {};
}

// Inflates a whole entry whose sizes are both within wholeBufferLimit with libdeflate, from
// `input` into `data` when not null, else into the run's output buffer. Returns the CRC-32.
Error inflateWhole(const ZipArchive& archive, const ZipEntry& entry, uint64_t dataStart,
                   const unsigned char* input, std::string* data, uint32_t& crc) {
  Workspace& space = workspace();
  if (space.decompressor == nullptr) {
    space.decompressor = libdeflate_alloc_decompressor();
    if (space.decompressor == nullptr) return entryError("out of memory inflating", entry);
  }
  const auto size = static_cast<size_t>(entry.uncompressedSize);
  unsigned char* out;
  if (data != nullptr) {
    data->resize(size);
    out = reinterpret_cast<unsigned char*>(data->data());
  } else {
    out = reserve(space.output, size);
  }
  size_t consumed = 0, produced = 0;
  // The _ex form stops at the end of the stream and reports the bytes used, so that bytes left
  // in the compressed size are ignored, as zlib does.
  const libdeflate_result result = libdeflate_deflate_decompress_ex(
      space.decompressor, input, static_cast<size_t>(entry.compressedSize), out, size, &consumed,
      &produced);
  if (result == LIBDEFLATE_SUCCESS && produced == size) {
    crc = static_cast<uint32_t>(libdeflate_crc32(0, out, size));
    return {};
  }
  // libdeflate says only that it failed; zlib names the fault.
  if (data != nullptr) data->clear();
  if (Error err = inflateWithZlib(archive, entry, dataStart, input, nullptr, crc)) return err;
  return entryError("invalid deflate data (rejected by libdeflate)", entry);
}

}  // namespace

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) (void)::close(fd_);  // replaced: nothing was written through it
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) (void)::close(fd_);  // a failed close cannot spoil data already checked
}

Result<ZipArchive> openArchiveAt(int dirFd, const std::string& name,
                                 const std::string& displayPath) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; fstat then refuses it.
  const int fd = openat(dirFd, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return {ZipArchive(), systemError("open", displayPath, errno)};
  return openArchiveFd(fd, displayPath);
}

Result<ZipArchive> openArchive(const std::string& path) {
  return openArchiveAt(AT_FDCWD, path, path);
}

Result<ZipArchive> openArchiveFd(int fd, const std::string& path) {
  ZipArchive archive;
  archive.file = FileDescriptor(fd);
  archive.path = path;
  struct stat status;
  if (fstat(fd, &status) != 0) return {ZipArchive(), systemError("stat", path, errno)};
  // What reading a folder would say; a FIFO, device or socket could block or never end.
  if (S_ISDIR(status.st_mode)) return {ZipArchive(), systemError("read", path, EISDIR)};
  if (!S_ISREG(status.st_mode))
    return {ZipArchive(), Error{"open " + path + ": not a regular file"}};
  archive.fileSize = static_cast<uint64_t>(status.st_size);
  if (Error err = readDirectory(archive)) {
    returnWindow(archive);  // most files that fail here fail at once; keep the buffer for the next
    return {ZipArchive(), err};
  }
  return {std::move(archive), {}};
}

Result<bool> nextEntry(ZipArchive& archive, ZipEntry& entry) {
  auto [length, err] = recordLength(archive, archive.nextRecord);
  if (err) return {false, err};
  if (length == 0) return {false, {}};
  if (Error parseErr = parseRecord(archive.directory.data() + archive.nextRecord, entry)) {
    return {false, parseErr};
  }
  archive.nextRecord += length;
  return {true, {}};
}

Error readEntry(ZipArchive& archive, const ZipEntry& entry, std::string* data) {
  if (data != nullptr) data->clear();
  Workspace& space = workspace();
  const uint64_t fileSize = archive.fileSize;

  const bool isFolder = !entry.name.empty() && entry.name.back() == '/';
  const bool checkable = !isFolder && (entry.flags & flagEncrypted) == 0 &&
                         (entry.method == methodStored || entry.method == methodDeflated);
  const bool whole = checkable && entry.compressedSize <= wholeBufferLimit &&
                     entry.uncompressedSize <= wholeBufferLimit;

  // APPNOTE 4.3.7: the local header; only its signature and its name and extra lengths are
  // used, the method, sizes and CRC-32 come from the directory.
  const uint64_t localStart = archive.baseOffset + entry.localHeaderOffset;
  if (localStart < archive.baseOffset || localStart > fileSize ||
      fileSize - localStart < localHeaderSize) {
    return entryError("local header out of range", entry);
  }
  // One pread brings the local header and, for a whole-buffer entry, usually its data and the
  // start of its descriptor too.
  uint64_t span = localHeaderSize + entry.name.size() + localExtraAllowance;
  if (whole) span += entry.compressedSize + descriptorPrefixSize;
  const auto spanSize = static_cast<size_t>(std::min(span, fileSize - localStart));
  auto [buffer, readErr] = windowBytes(archive, spanSize, localStart);
  if (readErr) return readErr;
  if (get32(buffer) != localHeaderSignature) return entryError("bad local header signature", entry);
  const uint64_t dataStart = localStart + localHeaderSize + get16(buffer + 26) + get16(buffer + 28);

  // A folder holds nothing; the JDK's jar tool writes "META-INF/" deflated, with 2 bytes of
  // data, so its method, compressed size, CRC-32 and descriptor are not examined.
  if (isFolder) {
    if (entry.uncompressedSize != 0) return entryError("folder with data", entry);
    return {};
  }
  // Data that cannot be checked is refused rather than passed over.
  if ((entry.flags & flagEncrypted) != 0) return entryError("encrypted data not supported", entry);
  if (!checkable) {
    return entryError("unsupported compression method " + std::to_string(entry.method), entry);
  }
  if (dataStart > fileSize || entry.compressedSize > fileSize - dataStart) {
    return entryError("data out of range", entry);
  }

  uint32_t crc = 0;
  bool descriptorInSpan = whole;  // the pread above also brought the descriptor's start
  if (entry.method == methodStored && entry.compressedSize != entry.uncompressedSize) {
    return entryError("size mismatch: stored " + std::to_string(entry.compressedSize) +
                          " bytes, recorded " + std::to_string(entry.uncompressedSize),
                      entry);
  }
  if (whole) {
    // The data is in the buffer unless the local extra field outgrew the allowance.
    const auto dataOffset = static_cast<size_t>(dataStart - localStart);
    const auto size = static_cast<size_t>(entry.compressedSize);
    const unsigned char* input = buffer + dataOffset;
    if (dataOffset + size > spanSize) {
      unsigned char* again = reserve(space.input, size);
      if (Error err = readAt(archive, again, size, dataStart)) return err;
      input = again;
      descriptorInSpan = false;  // and `buffer` may have moved
    }
    if (entry.method == methodStored) {
      crc = static_cast<uint32_t>(libdeflate_crc32(0, input, size));
      if (data != nullptr) data->assign(reinterpret_cast<const char*>(input), size);
    } else if (Error err = inflateWhole(archive, entry, dataStart, input, data, crc)) {
      return err;
    }
  } else if (entry.method == methodStored) {
    // The size is within the file, checked above: the data exists to be read.
    if (data != nullptr) data->reserve(static_cast<size_t>(entry.compressedSize));
    unsigned char* piece = reserve(space.input, pieceSize);
    for (uint64_t done = 0; done < entry.compressedSize;) {
      const auto n =
          static_cast<size_t>(std::min<uint64_t>(pieceSize, entry.compressedSize - done));
      if (Error err = readAt(archive, piece, n, dataStart + done)) return err;
      crc = static_cast<uint32_t>(libdeflate_crc32(crc, piece, n));
      if (data != nullptr) data->append(reinterpret_cast<const char*>(piece), n);
      done += n;
    }
  } else if (Error err = inflateWithZlib(archive, entry, dataStart, nullptr, data, crc)) {
    return err;
  }

  if ((entry.flags & flagDataDescriptor) != 0) {
    // APPNOTE 4.3.9: the descriptor follows the data, its signature optional. Its CRC-32 must
    // equal the directory's; its sizes are not compared.
    const uint64_t descriptorStart = dataStart + entry.compressedSize;
    const uint64_t available = fileSize - descriptorStart;
    if (available < 4) return entryError("data descriptor out of range", entry);
    unsigned char descriptor[descriptorPrefixSize] = {};
    const auto size = static_cast<size_t>(std::min<uint64_t>(available, sizeof descriptor));
    const uint64_t bufferEnd = localStart + spanSize;
    if (descriptorInSpan && descriptorStart + size <= bufferEnd) {
      std::memcpy(descriptor, buffer + (descriptorStart - localStart), size);
    } else if (Error err = readAt(archive, descriptor, size, descriptorStart)) {
      return err;
    }
    // A CRC-32 that happens to equal the signature reads right either way (APPNOTE 4.3.9.3).
    const bool signedMatch = get32(descriptor) == dataDescriptorSignature && size >= 8 &&
                             get32(descriptor + 4) == entry.crc32;
    if (!signedMatch && get32(descriptor) != entry.crc32) {
      return entryError("checksum error: data descriptor disagrees with the directory", entry);
    }
    if (crc != entry.crc32) return entryError("checksum error", entry);
  } else if (entry.crc32 != 0 && crc != entry.crc32) {
    // A recorded CRC-32 of zero without a descriptor is not checked: writers leave it unset.
    return entryError("checksum error", entry);
  }
  return {};
}

Error closeArchive(ZipArchive& archive) {
  if (archive.file.get() < 0) return {};
  const int fd = archive.file.release();
  returnWindow(archive);
  if (::close(fd) != 0) return systemError("close", archive.path, errno);
  return {};
}
