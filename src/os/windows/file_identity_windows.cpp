// file_identity_windows.cpp - a Windows file's identity: volume serial, 128-bit id, creation
// time; its stamp and its kind.
#include "os/windows/file_identity_windows.h"

#include <windows.h>

#include <cstring>

#include "os/windows/win32_error.h"

namespace {

// The volume and the file id: FileIdInfo where the file system gives it (ReFS ids do not fit
// 64 bits), the 64-bit index elsewhere.
SystemCall fileIdOf(NativeFile file, FileIdentity& identity) {
  FILE_ID_INFO id{};
  if (GetFileInformationByHandleEx(file, FileIdInfo, &id, sizeof id)) {
    identity.device = id.VolumeSerialNumber;
    // FILE_ID_128 is 16 bytes; NTFS puts its 64-bit file reference (which holds a sequence
    // number that changes when the record is reused) in the low half, ReFS uses all of it.
    static_assert(sizeof id.FileId.Identifier == 16);
    std::memcpy(&identity.inode, id.FileId.Identifier, 8);
    std::memcpy(&identity.inodeHigh, id.FileId.Identifier + 8, 8);
    return {};
  }
  // The same file reference on NTFS, in the call that every file system answers.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return lastWin32Failure();
  identity.device = info.dwVolumeSerialNumber;
  identity.inode = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  identity.inodeHigh = 0;
  return {};
}

// NTFS gives a file made under a name deleted moments before the deleted file's creation time
// ("tunneling"); the file id still tells the two apart.
void setBirth(const FILE_BASIC_INFO& basic, FileIdentity& identity) {
  unixTimeOf(basic.CreationTime.QuadPart, identity.bornSeconds, identity.bornNanoseconds);
}

}  // namespace

void unixTimeOf(int64_t fileTime, int64_t& seconds, uint32_t& nanoseconds) {
  constexpr int64_t ticksPerSecond = 10'000'000;
  constexpr int64_t unixEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
  const int64_t ticks = fileTime - unixEpoch;
  int64_t whole = ticks / ticksPerSecond, rest = ticks % ticksPerSecond;
  if (rest < 0) {
    --whole;
    rest += ticksPerSecond;
  }
  seconds = whole;
  nanoseconds = static_cast<uint32_t>(rest * 100);
}

SystemCall identityOfHandle(NativeFile file, FileIdentity& identity, bool withBirth) {
  if (SystemCall call = fileIdOf(file, identity)) return call;
  if (!withBirth) return {};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic)) {
    return lastWin32Failure();
  }
  setBirth(basic, identity);
  return {};
}

SystemCall stampOfHandle(NativeFile file, RecordStamp& stamp) {
  if (SystemCall call = fileIdOf(file, stamp.identity)) return call;
  FILE_BASIC_INFO basic{};
  FILE_STANDARD_INFO standard{};
  if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
      !GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard)) {
    return lastWin32Failure();
  }
  setBirth(basic, stamp.identity);
  stamp.size = standard.EndOfFile.QuadPart;
  // The last write and the last change of the file's metadata: a launcher that saves the
  // record in place at the same size changes nothing else.
  unixTimeOf(basic.LastWriteTime.QuadPart, stamp.modifiedSeconds, stamp.modifiedNanoseconds);
  unixTimeOf(basic.ChangeTime.QuadPart, stamp.changedSeconds, stamp.changedNanoseconds);
  return {};
}

bool isLinkReparseTag(uint32_t attributes, uint32_t reparseTag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

FileKind fileKind(uint32_t attributes, uint32_t reparseTag, bool disk) {
  if (isLinkReparseTag(attributes, reparseTag)) return FileKind::link;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileKind::folder;
  return disk ? FileKind::regular : FileKind::other;
}

HandleKind kindOfHandle(NativeFile file) {
  HandleKind kind;
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag)) {
    kind.call = lastWin32Failure();
    return kind;
  }
  // A named pipe, console or device is none of a folder's files; only a disk file is read. Its
  // type is asked only where it decides.
  kind.kind = fileKind(tag.FileAttributes, tag.ReparseTag, true);
  if (kind.kind == FileKind::regular && GetFileType(file) != FILE_TYPE_DISK) {
    kind.kind = FileKind::other;
  }
  kind.placeholder =
      kind.kind != FileKind::link && (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  return kind;
}
