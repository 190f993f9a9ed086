// test_util.cpp - scratch folders, file helpers, the log splitter, the jar builder, the pairwise
// removal walk and the dash runs of a version for the tests; what needs the system is in
// test_util_linux.cpp and test_util_windows.cpp.
#include "testing/test_util.h"

#include <time.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "mod/jar_file_name.h"
#include "mod/outdated.h"

namespace {

// Tests may leave folders without read or search permission behind; give it back so that the
// folder can be removed.
void makeRemovable(const std::filesystem::path& path) {
  std::error_code ignored;
  // symlink_status() does not follow links, so a link to a folder outside the scratch folder ends
  // the walk here and that folder keeps its permissions. Plain files and missing paths end here
  // too.
  if (!std::filesystem::is_directory(std::filesystem::symlink_status(path, ignored))) return;
  // Must come before the listing, which needs the read and search permission given here; the same
  // holds for each folder further down.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ignored);
  for (const auto& entry : std::filesystem::directory_iterator(path, ignored)) {
    makeRemovable(entry.path());
  }
}

}  // namespace

ScratchDir::~ScratchDir() {
  makeRemovable(fsPath(path_));
  // Errors are dropped because a destructor must not throw; a folder that cannot be removed just
  // stays behind.
  std::error_code ignored;
  std::filesystem::remove_all(fsPath(path_), ignored);
}

std::string ScratchDir::operator/(std::string_view relative) const {
  return path_ + "/" + std::string(relative);
}

void writeFile(const std::string& path, std::string_view contents) {
  std::ofstream out(fsPath(path), std::ios::binary | std::ios::trunc);
  out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
  // A failed open also shows here, since writing to an unopened stream sets its error state. The
  // whole test process ends, so callers have no error to check.
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

std::vector<LogLine> splitLog(std::string_view log) {
  // A 'd' stands for a digit and any other character for itself. The shape is 20 characters long:
  // a stamp of 19 and the space after it.
  constexpr std::string_view shape = "dddd/dd/dd dd:dd:dd ";
  std::vector<LogLine> lines;
  while (!log.empty()) {
    // Without a newline find() gives npos, which min() turns into the length, so an unfinished
    // last line is kept.
    const size_t end = std::min(log.find('\n'), log.size());
    const std::string_view line = log.substr(0, end);
    LogLine split;
    split.stamp = line.substr(0, shape.size() - 1);
    // The cut is made at the same place whether or not the line is stamped. A line of 20
    // characters or fewer has an empty message.
    split.message = line.size() > shape.size() ? line.substr(shape.size()) : "";
    split.stamped = line.size() >= shape.size();
    // `stamped` starts as the length test, so line[i] is read only when the line is at least as
    // long as the shape; the first mismatch ends the loop.
    for (size_t i = 0; split.stamped && i < shape.size(); ++i) {
      split.stamped = shape[i] == 'd' ? line[i] >= '0' && line[i] <= '9' : line[i] == shape[i];
    }
    lines.push_back(std::move(split));
    // Takes the newline too, but no more than is left: "a\n" gives one line, while "a\n\nb" gives
    // three, the middle one empty.
    log.remove_prefix(std::min(end + 1, log.size()));
  }
  return lines;
}

std::vector<std::string> pairwiseWalk(const std::vector<FabricModJson>& mods) {
  std::vector<std::string> files;
  for (const FabricModJson& mod : mods) files.push_back(jarFileName(mod.Name, mod.Version));
  std::vector<size_t> holder(mods.size());
  for (size_t i = 0; i < mods.size(); ++i) {
    for (size_t j = 0; j < mods.size(); ++j) {
      // The last record with a file name wins, as a later file would overwrite an earlier one: for
      // the file names a, b, a the holders are 2, 1, 2.
      if (files[j] == files[i]) holder[i] = j;
    }
  }
  std::vector<std::string> outdated;
  std::set<std::string> deleted;
  for (size_t record = 0; record < mods.size(); ++record) {
    const size_t i = holder[record];
    for (size_t j = 0; j < mods.size(); ++j) {
      // Only holders are compared against, so a record whose file a later one took over does not
      // count. Name and ID must both match.
      if (holder[j] != j || mods[i].Name != mods[j].Name || mods[i].ID != mods[j].ID) continue;
      // The run keeps a longer version as its digest, which it orders against none.
      const bool ordered =
          mods[i].Version.size() <= keptTextLength && mods[j].Version.size() <= keptTextLength;
      if (!ordered || !versionSortsBefore(mods[i].Version, mods[j].Version) ||
          files[i] == files[j]) {
        continue;
      }
      // The set lets a file be listed once, though several newer versions or several records with
      // the same holder lead to it. If A sorts before B and C, and B before C, the files of A and
      // B are listed, in record order.
      if (deleted.insert(files[i]).second) outdated.push_back(files[i]);
    }
  }
  return outdated;
}

// Counts the stretches of non-digits that hold a dash, leaving out the five pre-release marks. In
// "1.20-Fabric-2.0-beta.3+5" the part from '+' is cut, the runs are ".", "-fabric-", "." and
// "-beta.", and the count is 1.
size_t dashRunCount(std::string_view version) {
  version = version.substr(0, version.find('+'));
  size_t count = 0;
  size_t at = version.find_first_not_of("0123456789");
  while (at != std::string_view::npos) {
    size_t end = version.find_first_of("0123456789", at);
    std::string run(version.substr(at, end == std::string_view::npos ? end : end - at));
    // Lowers ASCII letters only, whatever the locale, so "-RC" is taken as "-rc".
    for (char& c : run) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    // Only one final dot is dropped: "-beta." is a mark, while "-beta.." is not and counts.
    std::string word = run.ends_with('.') ? run.substr(0, run.size() - 1) : run;
    const bool mark = word == "-alpha" || word == "-beta" || word == "-pre" || word == "-rc" ||
                      word == "-snapshot";
    if (!mark && run.find('-') != std::string::npos) ++count;
    at = end == std::string_view::npos ? end : version.find_first_not_of("0123456789", end);
  }
  return count;
}

std::string readFile(const std::string& path) {
  std::ifstream in(fsPath(path), std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "cannot read %s\n", path.c_str());
    std::abort();
  }
  std::ostringstream contents;
  // For an empty file this inserts nothing and sets the failbit of `contents`; str() still returns
  // an empty string.
  contents << in.rdbuf();
  return contents.str();
}

std::string localStamp(time_t t) {
  struct tm local {};
  // The C runtimes differ only in the thread-safe call's name and its arguments' order.
#ifdef _WIN32
  localtime_s(&local, &t);
#else
  localtime_r(&t, &local);
#endif
  char buffer[32];
  // The same 19-character form that splitLog() takes as a stamp, for years of four digits.
  std::strftime(buffer, sizeof buffer, "%Y/%m/%d %H:%M:%S", &local);
  return buffer;
}

std::string rawDeflate(std::string_view data) {
  z_stream stream{};
  // windowBits -15: raw deflate, as APPNOTE 4.4.5 method 8 stores it.
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    std::fprintf(stderr, "deflateInit2 failed\n");
    std::abort();
  }
  // deflateBound() gives room for the worst case, so a single deflate() call with Z_FINISH can end
  // the stream.
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  // zlib's input pointer is not const by default, but deflate() only reads from it. The length
  // must fit zlib's uInt.
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) {
    std::fprintf(stderr, "deflate failed\n");
    std::abort();
  }
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

JarEntry& JarEntry::crc(uint32_t value) {
  // Changes only the recorded checksum, not the payload, so an entry can be made to disagree with
  // its data.
  crc_ = value;
  return *this;
}
JarEntry& JarEntry::compressedSize(uint64_t value) {
  // Held signed because bytes() takes a negative value as not set and uses the payload's size; a
  // value of 2^63 or more would therefore be ignored.
  compressedSize_ = static_cast<int64_t>(value);
  return *this;
}
JarEntry& JarEntry::uncompressedSize(uint64_t value) {
  uncompressedSize_ = value;
  return *this;
}
JarEntry& JarEntry::method(uint16_t value) {
  method_ = value;
  return *this;
}
JarEntry& JarEntry::flags(uint16_t value) {
  flags_ = value;
  return *this;
}
JarEntry& JarEntry::directoryFlags(uint16_t value) {
  // Goes into the central directory record only, so the two headers of an entry can differ;
  // flags() sets bits for both.
  directoryFlags_ = value;
  return *this;
}
JarEntry& JarEntry::encrypted() {
  // Sets general purpose bit 0 only; the payload is written as it is.
  flags_ |= 1;
  return *this;
}
JarEntry& JarEntry::dataDescriptor(bool withSignature) {
  dataDescriptor_ = true;
  dataDescriptorSignature_ = withSignature;
  return *this;
}
JarEntry& JarEntry::dataDescriptorCrc(uint32_t value) {
  // Has an effect only together with dataDescriptor(), since bytes() writes no descriptor
  // otherwise.
  dataDescriptorCrc_ = value;
  return *this;
}
JarEntry& JarEntry::zip64(unsigned fields) {
  // `fields` selects what the central record moves to its Zip64 extra. In the local header any
  // nonzero value moves both sizes.
  zip64_ = fields;
  return *this;
}
JarEntry& JarEntry::payload(std::string bytes) {
  // The recorded compressed size follows the new payload unless it was set by hand; the CRC and
  // the uncompressed size stay those of the data given to add().
  payload_ = std::move(bytes);
  return *this;
}
JarEntry& JarEntry::appendToPayload(std::string_view bytes) {
  payload_.append(bytes);
  return *this;
}
JarEntry& JarEntry::extra(std::string_view bytes) {
  // For the central record only; localExtra() is for the local header. Both append, so repeated
  // calls add up.
  extra_.append(bytes);
  return *this;
}
JarEntry& JarEntry::localExtra(std::string_view bytes) {
  localExtra_.append(bytes);
  return *this;
}
JarEntry& JarEntry::localHeaderOffset(uint64_t value) {
  localHeaderOffset_ = static_cast<int64_t>(value);
  return *this;
}
JarEntry& JarEntry::localSignature(uint32_t value) {
  localSignature_ = value;
  return *this;
}

JarEntry& JarBuilder::add(std::string name, std::string payload, std::string_view data,
                          uint16_t method) {
  JarEntry& entry = entries_.emplace_back();
  entry.name_ = std::move(name);
  entry.payload_ = std::move(payload);
  entry.method_ = method;
  // `data` is the uncompressed content and serves only for the CRC and the size; `payload` is what
  // gets written.
  entry.crc_ = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  entry.uncompressedSize_ = data.size();
  return entry;
}

JarEntry& JarBuilder::stored(std::string name, std::string_view data) {
  return add(std::move(name), std::string(data), data, 0);
}
JarEntry& JarBuilder::deflated(std::string name, std::string_view data) {
  return add(std::move(name), rawDeflate(data), data, 8);
}
// The name must end in '/', as bytes() tells a folder by that when it writes the attributes.
JarEntry& JarBuilder::folder(std::string name) { return add(std::move(name), "", "", 0); }
JarEntry& JarBuilder::jarToolFolder(std::string name) {
  // RFC 1951 §3.2.3: 0x03 0x00 is one final block with fixed codes holding only end-of-block.
  return add(std::move(name), std::string("\x03\x00", 2), "", 8);
}

JarBuilder& JarBuilder::prefix(std::string data, PrefixOffsets offsets) {
  prefix_ = std::move(data);
  prefixOffsets_ = offsets;
  return *this;
}
JarBuilder& JarBuilder::zip64(bool saturateEndRecord) {
  zip64_ = true;
  saturate_ = saturateEndRecord;
  return *this;
}

JarBuilder& JarBuilder::zip64EndRecordSignature(uint32_t value) {
  zip64EndSignature_ = value;
  return *this;
}

JarBuilder& JarBuilder::zip64ExtensibleData(std::string bytes) {
  zip64Extensible_ = std::move(bytes);
  return *this;
}
JarBuilder& JarBuilder::directoryOrder(std::vector<size_t> order) {
  order_ = std::move(order);
  // Kept apart from the list so that an empty order means an empty directory, not the default one.
  // The order may skip or repeat entries; an index past the end makes bytes() throw
  // std::out_of_range.
  orderSet_ = true;
  return *this;
}
JarBuilder& JarBuilder::recordedEntryCount(uint64_t value) {
  entryCount_ = static_cast<int64_t>(value);
  return *this;
}
JarBuilder& JarBuilder::recordedDirectorySize(uint64_t value) {
  directorySize_ = static_cast<int64_t>(value);
  return *this;
}
JarBuilder& JarBuilder::recordedDirectoryOffset(uint64_t value) {
  directoryOffset_ = static_cast<int64_t>(value);
  return *this;
}
JarBuilder& JarBuilder::comment(std::string text) {
  comment_ = std::move(text);
  return *this;
}
JarBuilder& JarBuilder::trailer(std::string bytes) {
  // Written after the comment and not counted in its length, so these bytes follow the archive's
  // recorded end.
  trailer_ = std::move(bytes);
  return *this;
}
JarBuilder& JarBuilder::truncateTo(size_t length) {
  truncateTo_ = static_cast<int64_t>(length);
  return *this;
}
JarBuilder& JarBuilder::truncateBy(size_t count) {
  truncateBy_ = static_cast<int64_t>(count);
  return *this;
}

namespace {

// Little-endian writers: APPNOTE 4.4.1.1, all values are stored in little-endian byte order.
void put16(std::string& out, uint64_t value) {
  // Keeps the low 16 bits and drops the rest without notice: 0x5A21 becomes the bytes 21 5A, and a
  // length of 65,536 would be written as 0.
  out.push_back(static_cast<char>(value & 0xFF));
  out.push_back(static_cast<char>((value >> 8) & 0xFF));
}
void put32(std::string& out, uint64_t value) {
  put16(out, value & 0xFFFF);
  put16(out, (value >> 16) & 0xFFFF);
}
void put64(std::string& out, uint64_t value) {
  put32(out, value & 0xFFFFFFFF);
  put32(out, value >> 32);
}

constexpr uint32_t saturated32 = 0xFFFFFFFF;

}  // namespace

std::string JarBuilder::bytes() const {
  std::string out = prefix_;
  // What recorded offsets are measured from: the file's start, or the archive's own start.
  const uint64_t origin = prefixOffsets_ == PrefixOffsets::adjusted ? 0 : prefix_.size();
  std::vector<uint64_t> localOffsets;

  for (const JarEntry& entry : entries_) {
    const uint64_t compressed = entry.compressedSize_ >= 0
                                    ? static_cast<uint64_t>(entry.compressedSize_)
                                    : entry.payload_.size();
    const uint16_t flags = static_cast<uint16_t>(entry.flags_ | (entry.dataDescriptor_ ? 8 : 0));
    const bool zip64 = entry.zip64_ != 0;
    // With a prefix of 100 bytes the first entry is recorded at 100 when the offsets are adjusted,
    // and at 0 otherwise.
    localOffsets.push_back(out.size() - origin);
    put32(out, entry.localSignature_);
    put16(out, zip64 ? 45 : 20);  // version needed to extract (APPNOTE 4.4.3.2)
    put16(out, flags);
    put16(out, entry.method_);
    put16(out, 0);       // last mod file time
    put16(out, 0x5A21);  // last mod file date: 2025-01-01
    // APPNOTE 4.4.4: with bit 3 the local header's CRC-32 and sizes are zero.
    put32(out, entry.dataDescriptor_ ? 0 : entry.crc_);
    if (zip64) {
      // APPNOTE 4.5.3: a local header's Zip64 extra holds both sizes, the fields 0xFFFFFFFF.
      put32(out, saturated32);
      put32(out, saturated32);
    } else {
      put32(out, entry.dataDescriptor_ ? 0 : compressed);
      put32(out, entry.dataDescriptor_ ? 0 : entry.uncompressedSize_);
    }
    std::string localExtra;
    if (zip64) {
      put16(localExtra, 0x0001);
      put16(localExtra, 16);
      // Uncompressed size first here, the reverse of the fixed header fields, where the compressed
      // size comes first.
      put64(localExtra, entry.dataDescriptor_ ? 0 : entry.uncompressedSize_);
      put64(localExtra, entry.dataDescriptor_ ? 0 : compressed);
    }
    localExtra += entry.localExtra_;
    put16(out, entry.name_.size());
    put16(out, localExtra.size());
    out += entry.name_;
    out += localExtra;
    out += entry.payload_;
    if (entry.dataDescriptor_) {
      // APPNOTE 4.3.9: the data descriptor's signature is optional; Zip64 sizes take 8 bytes.
      if (entry.dataDescriptorSignature_) put32(out, 0x08074b50);
      // A negative value means no override, and the entry's own CRC is written.
      put32(out, entry.dataDescriptorCrc_ >= 0 ? static_cast<uint64_t>(entry.dataDescriptorCrc_)
                                               : entry.crc_);
      if (zip64) {
        put64(out, compressed);
        put64(out, entry.uncompressedSize_);
      } else {
        put32(out, compressed);
        put32(out, entry.uncompressedSize_);
      }
    }
  }

  const uint64_t directoryStart = out.size();
  std::vector<size_t> order = order_;
  // Without an order set, the directory lists the entries as they were added.
  if (!orderSet_) {
    for (size_t i = 0; i < entries_.size(); ++i) order.push_back(i);
  }
  for (size_t index : order) {
    const JarEntry& entry = entries_.at(index);
    const uint64_t compressed = entry.compressedSize_ >= 0
                                    ? static_cast<uint64_t>(entry.compressedSize_)
                                    : entry.payload_.size();
    // An offset set by hand is written as given, without taking `origin` into account.
    const uint64_t offset = entry.localHeaderOffset_ >= 0
                                ? static_cast<uint64_t>(entry.localHeaderOffset_)
                                : localOffsets[index];
    const uint16_t flags = static_cast<uint16_t>(entry.flags_ | entry.directoryFlags_ |
                                                 (entry.dataDescriptor_ ? 8 : 0));
    const unsigned z = entry.zip64_;
    // APPNOTE 4.5.3: the Zip64 extra holds only the fields saturated in the record, in order.
    std::string extra;
    if (z != 0) {
      std::string values;
      if (z & JarEntry::zip64Uncompressed) put64(values, entry.uncompressedSize_);
      if (z & JarEntry::zip64Compressed) put64(values, compressed);
      if (z & JarEntry::zip64Offset) put64(values, offset);
      put16(extra, 0x0001);
      put16(extra, values.size());
      extra += values;
    }
    extra += entry.extra_;
    put32(out, 0x02014b50);
    // The high byte 3 names UNIX as the host, which makes readers take the upper half of the
    // external attributes as a file mode.
    put16(out, (3 << 8) | (z ? 45 : 20));  // version made by: UNIX
    put16(out, z ? 45 : 20);
    put16(out, flags);
    put16(out, entry.method_);
    put16(out, 0);
    put16(out, 0x5A21);
    // Unlike the local header, the central record carries the CRC and sizes even when a data
    // descriptor is used.
    put32(out, entry.crc_);
    put32(out, (z & JarEntry::zip64Compressed) ? saturated32 : compressed);
    put32(out, (z & JarEntry::zip64Uncompressed) ? saturated32 : entry.uncompressedSize_);
    put16(out, entry.name_.size());
    put16(out, extra.size());
    put16(out, 0);  // file comment length
    put16(out, 0);  // disk number start
    put16(out, 0);  // internal file attributes
    const bool isFolder = !entry.name_.empty() && entry.name_.back() == '/';
    // The upper 16 bits are the UNIX type and mode, a folder with 755 or a regular file with 644;
    // 0x10 is the MS-DOS folder attribute.
    put32(out, isFolder ? (040755u << 16) | 0x10 : 0100644u << 16);
    put32(out, (z & JarEntry::zip64Offset) ? saturated32 : offset);
    out += entry.name_;
    out += extra;
  }

  // Counts the directory records, not the entries: with an order that skips one of three entries,
  // it is 2.
  const uint64_t count = entryCount_ >= 0 ? static_cast<uint64_t>(entryCount_) : order.size();
  const uint64_t size =
      directorySize_ >= 0 ? static_cast<uint64_t>(directorySize_) : out.size() - directoryStart;
  const uint64_t offset =
      directoryOffset_ >= 0 ? static_cast<uint64_t>(directoryOffset_) : directoryStart - origin;
  if (zip64_) {
    // APPNOTE 4.3.14 and 4.3.15: the Zip64 end record, then its locator.
    const uint64_t recordOffset = out.size() - origin;
    put32(out, zip64EndSignature_);
    // 44 is the sum of the fixed fields below: two of 2 bytes, two of 4 and four of 8.
    put64(out, 44 + zip64Extensible_.size());  // size of the record after this field
    put16(out, (3 << 8) | 45);
    put16(out, 45);
    put32(out, 0);
    put32(out, 0);
    // Written twice: the entries on this disk, then the entries in all.
    put64(out, count);
    put64(out, count);
    put64(out, size);
    put64(out, offset);
    out += zip64Extensible_;
    put32(out, 0x07064b50);
    put32(out, 0);
    // Points to the Zip64 end record, measured from the same origin as the other offsets.
    put64(out, recordOffset);
    put32(out, 1);
  }
  // APPNOTE 4.3.16. Without Zip64 the 16-bit count keeps only the low bits, as writers do for
  // more than 65,535 entries.
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  const bool saturate = zip64_ && saturate_;
  // Saturated fields send a reader to the Zip64 end record. Otherwise the count is cut to 16 bits,
  // so 65,537 entries are recorded as 1.
  put16(out, saturate ? 0xFFFF : count & 0xFFFF);
  put16(out, saturate ? 0xFFFF : count & 0xFFFF);
  put32(out, saturate ? saturated32 : size & saturated32);
  put32(out, saturate ? saturated32 : offset & saturated32);
  put16(out, comment_.size());
  out += comment_;
  out += trailer_;

  // A length at or past the end changes nothing, so the file is never padded.
  if (truncateTo_ >= 0 && static_cast<size_t>(truncateTo_) < out.size()) {
    out.resize(static_cast<size_t>(truncateTo_));
  }
  // Applied after truncateTo(): 1,000 bytes cut to 600 and then by 50 leave 550. min() keeps the
  // length from going below zero.
  out.resize(out.size() - std::min(out.size(), static_cast<size_t>(truncateBy_)));
  return out;
}

std::string JarBuilder::writeTo(const std::string& path) const {
  writeFile(path, bytes());
  return path;
}
