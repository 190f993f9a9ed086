// test_util.h - helpers for the tests: a scratch folder, small file utilities, the log splitter, a
// jar builder, the removal pass written out pair by pair, and the dash runs of a version.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/descriptors.h"

// A fresh folder under $TMPDIR (or /tmp; on Windows the user's temporary folder), removed with
// everything in it on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  // Returns path() + "/" + relative.
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// Returns `path`, a name as the tool holds names (its bytes on Linux, WTF-8 of the UTF-16 name on
// Windows), as the system's path type, for std::filesystem and the streams.
std::filesystem::path fsPath(const std::string& path);

// Returns the last component of `path` as the tool holds names: the inverse of fsPath.
std::string nameOf(const std::filesystem::path& path);

// Makes the folder `path` (mode 0755 where modes exist); returns whether it was made.
bool makeFolder(const std::string& path);

// Makes `path` a symbolic link to `target` / a FIFO (mode 0644); returns whether it was made.
// Always false on Windows, whose tests skip the rows that need them.
bool makeSymlink(const std::string& target, const std::string& path);
bool makeFifo(const std::string& path);

// Makes `path` a second name (a hard link) of the file `existing`; returns whether it was made.
bool makeHardLink(const std::string& existing, const std::string& path);

// Whether this process reads every folder whatever its mode (root on POSIX); false on Windows.
bool readsEveryFolder();

// Whether the tests run on Windows: rows that need what only POSIX has (FIFOs, symbolic links as
// the tool meets them, modes, LD_PRELOAD) skip themselves there, saying why.
#ifdef _WIN32
inline constexpr bool onWindows = true;
#else
inline constexpr bool onWindows = false;
#endif

// Writes `contents` to `path`, replacing it; aborts the test binary on failure.
void writeFile(const std::string& path, std::string_view contents);

// Returns the whole contents of `path`; aborts the test binary on failure.
std::string readFile(const std::string& path);

// Runs `write` with standard error sent to a file, and returns what it wrote there.
std::string captureStderr(const std::function<void()>& write);

// Returns `t` in local time as the log stamps it, "YYYY/MM/DD HH:MM:SS".
std::string localStamp(time_t t);

// Returns the number of fds (on Windows, handles) this process has open.
size_t openFdCount();

// One line of the tool's log.
struct LogLine {
  std::string stamp;     // its first 19 bytes, where "YYYY/MM/DD HH:MM:SS" belongs
  std::string message;   // what follows the stamp and its space
  bool stamped = false;  // the stamp has that shape and a space follows it
};

// Splits `log` into its lines (a last line without a line feed counts as one), each into its
// time stamp and message.
std::vector<LogLine> splitLog(std::string_view log);

// The removal pass written out pair by pair, slowly and plainly, for outdatedFabricJars to be
// held against: a record stands for the file it was renamed to, which holds the last record
// renamed to it; each outdated file once, at the first record of the list renamed to it. A
// version of more than keptTextLength bytes is ordered against none.
std::vector<std::string> pairwiseWalk(const std::vector<FabricModJson>& mods);

// Returns how many runs of bytes other than ASCII digits, before the first "+" of `version`,
// hold a "-" and are not a pre-release mark ("-alpha", "-beta", "-pre", "-rc", "-snapshot", any
// case, one final "." allowed): read from the bytes, for the version order to be held against.
size_t dashRunCount(std::string_view version);

// One entry of a JarBuilder archive. Every modifier changes one recorded field (or the bytes
// written) and returns the entry, so a test marks its bad field on the line that adds it:
// `jar.stored("a.txt", "hello").crc(0xDEADBEEF);`
class JarEntry {
 public:
  // Records this CRC-32 in the local header and the directory instead of the data's.
  JarEntry& crc(uint32_t value);
  // Records this compressed size (local header, directory, data descriptor) instead of the
  // payload's.
  JarEntry& compressedSize(uint64_t value);
  // Records this uncompressed size instead of the data's.
  JarEntry& uncompressedSize(uint64_t value);
  // Records this compression method; the payload is left as it is.
  JarEntry& method(uint16_t value);
  // Replaces the general-purpose flags (bit 3 is still set by dataDescriptor).
  JarEntry& flags(uint16_t value);
  // Adds these flags to the directory record only; the local header keeps its own.
  JarEntry& directoryFlags(uint16_t value);
  // Sets flag bit 0, "encrypted"; the payload is left as it is.
  JarEntry& encrypted();
  // Sets flag bit 3 and writes a data descriptor after the data, with or without its signature
  // 0x08074b50; the local header then holds zero CRC and sizes (APPNOTE 4.3.9).
  JarEntry& dataDescriptor(bool withSignature = true);
  // Writes this CRC-32 in the data descriptor instead of the recorded one.
  JarEntry& dataDescriptorCrc(uint32_t value);
  // Writes the fields in `fields` (zip64Uncompressed | zip64Compressed | zip64Offset) as
  // 0xFFFFFFFF in the directory, with their values in a Zip64 extra field 0x0001. The local
  // header gets both sizes in its own Zip64 extra field, and a data descriptor 8-byte sizes.
  JarEntry& zip64(unsigned fields = zip64All);
  // Replaces the bytes written as the entry's data (compressed or stored).
  JarEntry& payload(std::string bytes);
  // Appends bytes to the data; the recorded compressed size covers them.
  JarEntry& appendToPayload(std::string_view bytes);
  // Appends a raw extra field to the directory record / to the local header.
  JarEntry& extra(std::string_view bytes);
  JarEntry& localExtra(std::string_view bytes);
  // Records this local header offset in the directory (before any prefix adjustment).
  JarEntry& localHeaderOffset(uint64_t value);
  // Writes this signature in place of the local header's 0x04034b50.
  JarEntry& localSignature(uint32_t value);

  static constexpr unsigned zip64Uncompressed = 1, zip64Compressed = 2, zip64Offset = 4,
                            zip64All = 7;

 private:
  friend class JarBuilder;
  std::string name_;
  std::string payload_;  // the bytes after the local header
  uint16_t method_ = 0;
  uint16_t flags_ = 0;
  uint16_t directoryFlags_ = 0;
  uint32_t crc_ = 0;
  uint64_t uncompressedSize_ = 0;
  int64_t compressedSize_ = -1;  // -1: the payload's size
  bool dataDescriptor_ = false;
  bool dataDescriptorSignature_ = true;
  int64_t dataDescriptorCrc_ = -1;  // -1: the recorded CRC
  unsigned zip64_ = 0;
  std::string extra_, localExtra_;
  int64_t localHeaderOffset_ = -1;  // -1: where the local header is written
  uint32_t localSignature_ = 0x04034b50;
};

// Whether the offsets of an archive with a prefix count the prefix (as `zip -A` leaves them)
// or not (as a plain `cat prefix archive` does).
enum class PrefixOffsets { adjusted, unadjusted };

// Builds a ZIP archive byte by byte, so that tests can write any field wrong. Entries are written
// in the order they are added; the directory lists them in that order unless directoryOrder says
// otherwise. Deflating uses zlib's raw deflate.
class JarBuilder {
 public:
  // Adds an entry stored (method 0) / deflated (method 8), with its true CRC-32 and sizes.
  JarEntry& stored(std::string name, std::string_view data);
  JarEntry& deflated(std::string name, std::string_view data);
  // Adds a folder entry: stored, empty. `name` should end in "/".
  JarEntry& folder(std::string name);
  // Adds a folder entry as the JDK's jar tool writes "META-INF/": deflated, an empty final
  // block as its 2 bytes of data, uncompressed size 0.
  JarEntry& jarToolFolder(std::string name);

  // Puts `data` in front of the archive, its offsets counting it or not.
  JarBuilder& prefix(std::string data, PrefixOffsets offsets);
  // Writes the Zip64 end record and locator, with the end record's fields saturated, or with
  // their true values as writers that add the Zip64 records unneeded leave them.
  JarBuilder& zip64(bool saturateEndRecord = true);
  // Writes `value` as the Zip64 end record's signature / `bytes` as its extensible data
  // (APPNOTE 4.3.14.2), which its size counts and which put it away from the locator.
  JarBuilder& zip64EndRecordSignature(uint32_t value);
  JarBuilder& zip64ExtensibleData(std::string bytes);
  // Lists the entries in the directory in this order (indices in the order they were added);
  // indices may repeat or be left out.
  JarBuilder& directoryOrder(std::vector<size_t> order);
  // Records this count / size / offset in the end records instead of the true ones.
  JarBuilder& recordedEntryCount(uint64_t value);
  JarBuilder& recordedDirectorySize(uint64_t value);
  JarBuilder& recordedDirectoryOffset(uint64_t value);
  // Sets the end record's comment.
  JarBuilder& comment(std::string text);
  // Appends bytes after the end record (its comment length does not count them).
  JarBuilder& trailer(std::string bytes);
  // Keeps only the first `length` bytes / drops the last `count` bytes of the archive.
  JarBuilder& truncateTo(size_t length);
  JarBuilder& truncateBy(size_t count);

  // Returns the archive.
  std::string bytes() const;
  // Writes the archive to `path` and returns `path`.
  std::string writeTo(const std::string& path) const;

 private:
  JarEntry& add(std::string name, std::string payload, std::string_view data, uint16_t method);

  std::deque<JarEntry> entries_;  // a deque keeps returned references valid
  std::string prefix_;
  PrefixOffsets prefixOffsets_ = PrefixOffsets::adjusted;
  bool zip64_ = false;
  bool saturate_ = true;
  uint32_t zip64EndSignature_ = 0x06064b50;
  std::string zip64Extensible_;
  std::vector<size_t> order_;
  bool orderSet_ = false;
  int64_t entryCount_ = -1, directorySize_ = -1, directoryOffset_ = -1;
  std::string comment_, trailer_;
  int64_t truncateTo_ = -1, truncateBy_ = 0;
};

// Returns `data` compressed with zlib's raw deflate (no header), as a ZIP entry holds it.
std::string rawDeflate(std::string_view data);
