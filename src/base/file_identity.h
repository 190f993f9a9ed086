// file_identity.h - which file a name holds, in fields that every platform's system fills.
#pragma once

#include <cstdint>

// Which file a name holds. A file system hands an inode number freed by a deletion to the next
// file it makes (ext4 nearly always), so a file deleted and written again under one name has the
// old number: where the file system records a birth time, that tells the two apart.
struct FileIdentity {
  uint64_t device = 0;     // statx's device; on Windows the volume serial number (FILE_ID_INFO)
  uint64_t inode = 0;      // statx's inode; on Windows the low half of the 128-bit file id
  uint64_t inodeHigh = 0;  // the high half of Windows' 128-bit file id; 0 on Linux
  // The birth time, in seconds from 1970-01-01 00:00 UTC on every system: statx's STATX_BTIME;
  // on Windows the creation time, which FILETIME counts in 100 ns from 1601, moved to 1970.
  // Both 0 where the file system records none.
  int64_t bornSeconds = 0;
  uint32_t bornNanoseconds = 0;
  bool operator==(const FileIdentity&) const = default;

  // A nanosecond count that no clock gives (a second has 10^9 of them): an identity whose birth
  // time holds it is no file's as the system shows it, and equals no identity that a look gives.
  static constexpr uint32_t noClockNanoseconds = 1'000'000'000;

  // Returns whether both name one file of one device, whatever their birth times: what an open
  // file is compared by with the name it was looked at under.
  bool sameFile(const FileIdentity& other) const {
    return device == other.device && inode == other.inode && inodeHigh == other.inodeHigh;
  }
};
