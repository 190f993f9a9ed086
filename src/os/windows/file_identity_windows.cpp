// file_identity_windows.cpp - a Windows file's identity: volume serial, 128-bit id, creation time.
#include "os/windows/file_identity_windows.h"

#include <windows.h>

#include <cstring>

#include "os/windows/win32_error.h"

SystemCall identityOfHandle(NativeFile file, FileIdentity& identity, bool withBirth) {
  FILE_ID_INFO id{};
  if (!GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) return lastWin32Failure();
  identity.device = id.VolumeSerialNumber;
  // FILE_ID_128 is 16 bytes; NTFS puts its 64-bit file reference (which holds a sequence number
  // that changes when the record is reused) in the low half, ReFS uses all of it.
  std::memcpy(&identity.inode, id.FileId.Identifier, 8);
  std::memcpy(&identity.inodeHigh, id.FileId.Identifier + 8, 8);
  if (!withBirth) return {};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return lastWin32Failure();
  }
  // FILETIME counts 100 ns ticks from 1601-01-01; the birth time is kept from 1970-01-01, as
  // statx gives it. NTFS gives a file made under a name deleted moments before the deleted
  // file's creation time ("tunneling"); the file id still tells the two apart.
  constexpr int64_t ticksPerSecond = 10'000'000;
  constexpr int64_t unixEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
  const int64_t ticks = basic.CreationTime.QuadPart - unixEpoch;
  int64_t seconds = ticks / ticksPerSecond, rest = ticks % ticksPerSecond;
  if (rest < 0) {
    --seconds;
    rest += ticksPerSecond;
  }
  identity.bornSeconds = seconds;
  identity.bornNanoseconds = static_cast<uint32_t>(rest * 100);
  return {};
}

bool isLinkReparseTag(uint32_t attributes, uint32_t reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}
