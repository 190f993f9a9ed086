// zip_reader.h - reads a ZIP archive's entries in central-directory order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/file_handle.h"
#include "base/file_identity.h"
#include "base/zip_entry.h"
#include "zip/jar_buffers.h"

// An open archive: its file and central directory. Only the functions below use what it holds.
// Every open takes `buffers`, the reading buffers lent for as long as the archive is open, which
// must outlive it; with none (null), the archive makes buffers of its own, freed with it.
struct ZipArchive {
  ZipArchive();
  ZipArchive(ZipArchive&&) noexcept;
  ZipArchive& operator=(ZipArchive&&) noexcept;
  ~ZipArchive();  // closes the file when closeArchive has not

  struct State;
  std::unique_ptr<State> state;  // null when the open failed
};

// Reads the end records and central directory of the archive open at `fd`, which it then owns,
// checking the directory's framing and Zip64 fields; `path` is the name its errors give. When
// `looked` is given, the file must be the one of that device and inode. Returns an error such as
// "stat PATH: ...", "read PATH: Is a directory", "open PATH: not a regular file" (a FIFO, device
// or socket), "open PATH: file replaced during the run" (not the file looked at),
// "not a ZIP archive: PATH" (no end record) or
// "invalid ZIP archive PATH: central directory out of range". Entries that overlap in the file
// (but for records repeating one entry) give "invalid ZIP archive PATH: overlapping entries".
Result<ZipArchive> openArchiveFd(NativeFile fd, const std::string& path,
                                 const FileIdentity* looked = nullptr,
                                 JarBuffers* buffers = nullptr);

// Opens the file `name` of the folder open at `dirFd` as openArchiveFd does; `displayPath` is
// the name its errors give. The entry is looked at before it is opened, following links, so that
// only a regular file is ever opened; "open PATH: No such file or directory" when it is absent,
// "open PATH: file replaced during the run" when another file was put there between the look
// and the open. Linux only (zip_open_posix.cpp): Windows opens jars through SystemFolder.
Result<ZipArchive> openArchiveAt(int dirFd, const std::string& name, const std::string& displayPath,
                                 JarBuffers* buffers = nullptr);

// As openArchiveAt, for a `name` already looked at and found to be the regular file of that
// identity (device and inode): it is opened without a look of its own, and not through a link
// ("open PATH: file replaced during the run" for a link, or any other file, there by now).
// Linux only.
Result<ZipArchive> openArchiveOf(int dirFd, const char* name, const std::string& displayPath,
                                 const FileIdentity& identity, JarBuffers* buffers = nullptr);

// Opens `path`, relative to the working directory, as openArchiveAt does (on Windows a WTF-8
// path, opened with CreateFileW).
Result<ZipArchive> openArchive(const std::string& path, JarBuffers* buffers = nullptr);

// Returns the next entry in directory order, or nothing when none is left; the directory was
// checked at open, so an error here means a damaged record.
Result<std::optional<ZipEntry>> nextEntry(ZipArchive& archive);

// Reads `entry` in full and checks its size and CRC-32, keeping nothing and allocating nothing;
// a repeat was checked under its first record and is not read again, so the walk must end at the
// first entry that fails.
// Returns an error naming the fault and the entry ("checksum error in entry a.txt"). Uses the
// archive's buffers.
Error checkEntry(ZipArchive& archive, const ZipEntry& entry);

// As checkEntry, and for a deflated entry inflated whole (both sizes within wholeBufferLimit)
// sets `bytes` to its uncompressed bytes where the archive's buffers hold them, valid until the
// next entry is read; for any other entry, and on an error, `bytes` is empty. Searching an
// entry's bytes so costs neither a copy nor a read.
Error checkEntryBytes(ZipArchive& archive, const ZipEntry& entry, std::string_view& bytes);
// As checkEntry, and puts the entry's uncompressed bytes in `data`, in place of what it held:
// a caller reading one entry after another passes the same buffer and reuses its room. Room
// for the recorded size is taken at once up to keptEntrySizeLimit, in a fresh buffer when `data`
// has less. On an error `data` is left empty.
Error readEntry(ZipArchive& archive, const ZipEntry& entry, std::string& data);

// Bit i is set when a record of the directory names `buffers.namesToNote[i]` of the buffers the
// archive was opened with (the names as they were at the open).
uint32_t notedNames(const ZipArchive& archive);

// Closes the file. Returns the close error, which callers may ignore.
Error closeArchive(ZipArchive& archive);
