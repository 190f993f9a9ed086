// zip_reader.cpp - opens an archive, walks its directory, and reads and checks each entry.
#include "zip/zip_reader.h"

#include <libdeflate.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstring>
#include <utility>

#include "zip/inflate.h"
#include "zip/read_window.h"
#include "zip/zip_directory.h"
#include "zip/zip_records.h"

struct ZipArchive::State {
  std::unique_ptr<JarBuffers> ownBuffers;  // when the opener lent none
  ReadWindow window;
  CentralDirectory directory;
};

namespace {

// Read beyond the name with the local header, so that the local extra field and the data
// usually arrive in the same pread; a local header's extra rarely differs from the directory's.
constexpr size_t localExtraAllowance = 64;

// What the one pread at an entry's local header brought: the header and, for an entry read
// whole, usually its data and the start of its data descriptor too.
struct LocalSpan {
  const unsigned char* bytes = nullptr;  // from the local header on
  size_t size = 0;
  uint64_t start = 0;      // the local header's offset in the file
  uint64_t dataStart = 0;  // the data's offset in the file
  bool holdsData = false;  // the data lies in the span (the local extra field fit the allowance)
};

// APPNOTE 4.3.7: reads the local header, of which only the signature and the name and extra
// lengths are used; the method, sizes and CRC-32 come from the directory. `whole` extends the
// read over the data and the data descriptor's start.
Result<LocalSpan> readLocalHeader(ZipArchive::State& archive, const ZipEntry& entry, bool whole) {
  const uint64_t fileSize = archive.window.fileSize;
  const uint64_t baseOffset = archive.directory.baseOffset;
  LocalSpan local;
  local.start = baseOffset + entry.localHeaderOffset;
  if (local.start < baseOffset || local.start > fileSize ||
      fileSize - local.start < localHeaderSize) {
    return {local, entryError("local header out of range", entry.name)};
  }
  uint64_t span = localHeaderSize + entry.name.size() + localExtraAllowance;
  if (whole) span += entry.compressedSize + dataDescriptorPrefixSize;
  local.size = static_cast<size_t>(std::min(span, fileSize - local.start));
  auto [bytes, err] = readThroughWindow(archive.window, local.size, local.start);
  if (err) return {local, err};
  local.bytes = bytes;
  const LocalHeader header = parseLocalHeader(bytes);
  if (header.signature != localHeaderSignature) {
    return {local, entryError("bad local header signature", entry.name)};
  }
  const uint64_t dataOffset = localHeaderSize + header.nameLength + header.extraLength;
  local.dataStart = local.start + dataOffset;
  local.holdsData = whole && dataOffset + entry.compressedSize <= local.size;
  return {local, {}};
}

// Returns the CRC-32 of an entry whose data is at most wholeBufferLimit: from the span when it
// holds the data, else read again on its own; inflated whole unless stored.
Result<uint32_t> readWhole(const ZipArchive::State& archive, const ZipEntry& entry,
                           const LocalSpan& local, std::string* data, std::string_view* view) {
  const auto size = static_cast<size_t>(entry.compressedSize);
  const unsigned char* input = local.bytes + (local.dataStart - local.start);
  if (!local.holdsData) {
    auto [again, err] = readIntoScratch(archive.window, size, local.dataStart);
    if (err) return {0, err};
    input = again;
  }
  if (entry.method == methodDeflated)
    return inflateWhole(entry, {input, size}, data, *archive.window.buffers, view);
  if (data != nullptr) data->assign(reinterpret_cast<const char*>(input), size);
  return {static_cast<uint32_t>(libdeflate_crc32(0, input, size)), {}};
}

// Returns the CRC-32 of a stored entry larger than wholeBufferLimit, read in pieces. Its size is
// within the file, checked before: the data exists to be read.
Result<uint32_t> readStoredInPieces(const ZipArchive::State& archive, const ZipEntry& entry,
                                    uint64_t dataStart, std::string* data) {
  if (data != nullptr) data->reserve(static_cast<size_t>(entry.compressedSize));
  uint32_t crc = 0;
  for (uint64_t done = 0; done < entry.compressedSize;) {
    const auto n = static_cast<size_t>(std::min<uint64_t>(pieceSize, entry.compressedSize - done));
    auto [piece, err] = readIntoScratch(archive.window, n, dataStart + done);
    if (err) return {0, err};
    crc = static_cast<uint32_t>(libdeflate_crc32(crc, piece, n));
    if (data != nullptr) data->append(reinterpret_cast<const char*>(piece), n);
    done += n;
  }
  return {crc, {}};
}

// Compares the data's CRC-32 with the directory's and, when the entry has one, checks its data
// descriptor.
Error checkCrc(const ZipArchive::State& archive, const ZipEntry& entry, const LocalSpan& local,
               uint32_t crc) {
  if ((entry.flags & flagDataDescriptor) == 0) {
    // A recorded CRC-32 of zero without a data descriptor is not checked: writers leave it unset.
    if (entry.crc32 != 0 && crc != entry.crc32) return entryError("checksum error", entry.name);
    return {};
  }
  // APPNOTE 4.3.9: the data descriptor follows the data, its signature optional. Its CRC-32
  // must equal the directory's; its sizes are not compared. Writers may set flag bit 3 and
  // write no descriptor, which python's zipfile, unzip and Java read, none of them reading the
  // descriptor: where a local header (4.3.7) or the central directory (4.3.12) begins right
  // after the data, there is none, and the data's CRC-32 is compared with the directory's alone.
  const uint64_t dataDescriptorStart = local.dataStart + entry.compressedSize;
  const uint64_t available = archive.window.fileSize - dataDescriptorStart;
  if (available < 4) return entryError("data descriptor out of range", entry.name);
  unsigned char prefix[dataDescriptorPrefixSize] = {};
  const auto size = static_cast<size_t>(std::min<uint64_t>(available, sizeof prefix));
  if (local.holdsData && dataDescriptorStart + size <= local.start + local.size) {
    std::memcpy(prefix, local.bytes + (dataDescriptorStart - local.start), size);
  } else if (Error err = readExactly(archive.window, prefix, size, dataDescriptorStart)) {
    return err;
  }
  // A CRC-32 that happens to equal the signature reads right either way (APPNOTE 4.3.9.3).
  const bool signedMatch = get32(prefix) == dataDescriptorSignature &&
                           size >= dataDescriptorPrefixSize &&
                           get32(prefix + dataDescriptorSignedCrcOffset) == entry.crc32;
  const uint32_t next = get32(prefix);
  const bool noDescriptor = next == localHeaderSignature || next == directoryRecordSignature;
  if (!signedMatch && next != entry.crc32 && !noDescriptor) {
    return entryError("checksum error: data descriptor disagrees with the directory", entry.name);
  }
  if (crc != entry.crc32) return entryError("checksum error", entry.name);
  return {};
}

// Reads `entry` in full and checks it, appending its bytes to `data` when not null.
Error readAndCheck(ZipArchive& archive, const ZipEntry& entry, std::string* data,
                   std::string_view* view = nullptr) {
  assert(archive.state);  // open succeeded
  ZipArchive::State& state = *archive.state;
  const bool isFolder = !entry.name.empty() && entry.name.back() == '/';
  const bool checkable = !isFolder && (entry.flags & flagEncrypted) == 0 &&
                         (entry.method == methodStored || entry.method == methodDeflated);
  JarBuffers& buffers = *state.window.buffers;
  const uint64_t larger = std::max(entry.compressedSize, entry.uncompressedSize);
  bool whole = checkable && larger <= wholeBufferLimit;
  // Room taken for this entry alone, given back with the buffers that held it.
  struct SharedRoom {
    JarBuffers& buffers;
    uint64_t taken = 0;
    ~SharedRoom() {
      if (taken == 0) return;
      giveBackWholeBuffers(buffers, ownWholeRoom);
      buffers.wholeRoom->giveBack(taken);
    }
  } room{buffers};
  // An entry whose caller keeps a view of its bytes keeps its buffers past the call: it takes
  // no shared room, which is given back with them (the walk holds such entries within the
  // thread's own room).
  if (whole && buffers.wholeRoom != nullptr && larger > ownWholeRoom && view == nullptr) {
    if (buffers.wholeRoom->take(2 * larger)) {
      room.taken = 2 * larger;
    } else {
      whole = false;
    }
  }
  auto [local, headerErr] = readLocalHeader(state, entry, whole);
  if (headerErr) return headerErr;

  // A folder holds nothing; the JDK's jar tool writes "META-INF/" deflated, with 2 bytes of
  // data, so its method, compressed size, CRC-32 and data descriptor are not examined.
  if (isFolder) {
    if (entry.uncompressedSize != 0) return entryError("folder with data", entry.name);
    return {};
  }
  // Data that cannot be checked is refused rather than passed over.
  if ((entry.flags & flagEncrypted) != 0) {
    return entryError("encrypted data not supported", entry.name);
  }
  if (!checkable) {
    return entryError("unsupported compression method " + std::to_string(entry.method), entry.name);
  }
  const uint64_t fileSize = state.window.fileSize;
  if (local.dataStart > fileSize || entry.compressedSize > fileSize - local.dataStart) {
    return entryError("data out of range", entry.name);
  }
  if (entry.method == methodStored && entry.compressedSize != entry.uncompressedSize) {
    return entryError("size mismatch: stored " + std::to_string(entry.compressedSize) +
                          " bytes, recorded " + std::to_string(entry.uncompressedSize),
                      entry.name);
  }
  auto [crc, dataErr] = whole ? readWhole(state, entry, local, data, view)
                        : entry.method == methodStored
                            ? readStoredInPieces(state, entry, local.dataStart, data)
                            : inflateStreamed(entry, state.window, local.dataStart, data);
  if (dataErr) return dataErr;
  return checkCrc(state, entry, local, crc);
}

}  // namespace

ZipArchive::ZipArchive() = default;
ZipArchive::ZipArchive(ZipArchive&&) noexcept = default;
ZipArchive& ZipArchive::operator=(ZipArchive&&) noexcept = default;
ZipArchive::~ZipArchive() = default;

Result<ZipArchive> openArchiveFd(NativeFile fd, const std::string& path, const FileIdentity* looked,
                                 JarBuffers* buffers) {
  std::unique_ptr<JarBuffers> ownBuffers;
  if (buffers == nullptr) {
    ownBuffers = std::make_unique<JarBuffers>();
    buffers = ownBuffers.get();
  }
  auto [window, err] = openReadWindow(fd, path, *buffers, looked);
  if (err) return {ZipArchive(), err};
  auto [directory, directoryErr] = readCentralDirectory(window);
  if (directoryErr) {
    returnWindowBuffer(window);  // most files that fail here fail at once; keep it for the next
    return {ZipArchive(), directoryErr};
  }
  ZipArchive archive;
  archive.state = std::make_unique<ZipArchive::State>(
      ZipArchive::State{std::move(ownBuffers), std::move(window), std::move(directory)});
  return {std::move(archive), {}};
}

Result<std::optional<ZipEntry>> nextEntry(ZipArchive& archive) {
  if (!archive.state) return {std::nullopt, {}};
  return nextDirectoryEntry(archive.state->directory, archive.state->window);
}

Error checkEntry(ZipArchive& archive, const ZipEntry& entry) {
  if (entry.repeat) return {};
  return readAndCheck(archive, entry, nullptr);
}

Error checkEntryBytes(ZipArchive& archive, const ZipEntry& entry, std::string_view& bytes) {
  bytes = {};
  if (entry.repeat) return {};
  Error err = readAndCheck(archive, entry, nullptr, &bytes);
  if (err) bytes = {};
  return err;
}

Error readEntry(ZipArchive& archive, const ZipEntry& entry, std::string& data) {
  // Grown in place, the room would double rather than fit (std::string's growth), and the old
  // room would be held beside the new while it is copied. So room too small for the recorded
  // size is given back first, and the entry's own is taken as for a new buffer.
  if (data.capacity() < entry.uncompressedSize) std::string().swap(data);
  data.clear();
  Error err = readAndCheck(archive, entry, &data);
  if (err) data.clear();
  return err;
}

uint32_t notedNames(const ZipArchive& archive) {
  return archive.state ? archive.state->directory.notedNames : 0;
}

Error closeArchive(ZipArchive& archive) {
  if (!archive.state || !archive.state->window.file.isOpen()) return {};
  ReadWindow& window = archive.state->window;
  const NativeFile fd = window.file.release();
  returnWindowBuffer(window);
  returnDirectoryBuffer(archive.state->directory, *window.buffers);
  if (SystemCall call = closeFile(fd)) return systemError("close", window.path, call);
  return {};
}
