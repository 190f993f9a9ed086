// system_folder_windows.cpp - each folder primitive as Windows' calls on handles, every name
// opened relative to the folder's own handle.
#include <windows.h>
#include <winioctl.h>
#include <winternl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "os/system_folder.h"
#include "os/windows/file_identity_windows.h"
#include "os/windows/folder_handle_windows.h"
#include "os/windows/folder_open_windows.h"
#include "os/windows/win32_error.h"
#include "text/wtf8.h"

namespace {

// The birth time's nanoseconds in the identity of a link that Wine shows as its target: a value
// no clock gives (a second has 10^9 of them), so that the link's identity is never the file's it
// points to, as on Linux, where a link has an inode of its own. The device and the file id stay
// the target's: no other file holds them, and what the run checks is that a name still holds
// what it held.
constexpr uint32_t linkShownAsTarget = FileIdentity::noClockNanoseconds;

// Whether ENTRY is a link that Wine shows as the file it points to (see entryOf).
bool isShownAsTarget(const FolderEntry& entry) {
  return entry.isLink && entry.identity.bornNanoseconds == linkShownAsTarget;
}

// Why a link that Wine shows as its target is neither read through, renamed nor deleted: every
// call on a handle opened through it reaches the target (Wine renames and deletes the path the
// handle's file resolved to), so the link itself can be none of these, and its target, maybe a
// shared store's jar or this folder's own, would be moved or deleted in its place.
SystemCall shownAsTarget() { return win32Failure(ERROR_CANT_RESOLVE_FILENAME); }

// What a handle holds, looked at as lstat would: a link is a link, whatever it points to.
// `own` false: the handle's file is not the folder's entry that was opened (isOwnEntry), but
// the file a link that the system does not show as one led to.
FolderEntry entryOf(HANDLE file, bool own = true) {
  const HandleKind kind = kindOfHandle(file);
  if (kind.call) return FolderEntry::failed(kind.call.errnum, kind.call.native);
  FolderEntry entry;
  if (SystemCall call = identityOfHandle(file, entry.identity, true)) {
    return FolderEntry::failed(call.errnum, call.native);
  }
  if (!own) {
    entry.isLink = true;
    entry.identity.bornNanoseconds = linkShownAsTarget;
    return entry;
  }
  entry.isLink = kind.kind == FileKind::link;
  entry.isFolder = kind.kind == FileKind::folder;
  entry.isRegularFile = kind.kind == FileKind::regular;
  return entry;
}

// The text of a Windows link as Linux gives a link's: '/' between names, and an absolute target
// starting with '/' ("/C:/Games/x.jar"), which openPath takes back.
std::string linkText(std::wstring_view target) {
  if (target.starts_with(L"\\??\\")) target.remove_prefix(4);  // the NT namespace's own prefix
  std::string text = wtf8FromUtf16(target);
  std::replace(text.begin(), text.end(), '\\', '/');
  if (text.size() >= 2 && text[1] == ':') text = "/" + text;
  if (text.starts_with("//")) text.erase(0, 1);  // a share: "//server/share" stays one
  return text;
}

// REPARSE_DATA_BUFFER (MSDN, ntifs.h): the header, then the symbolic link's or the mount
// point's names, at byte offsets into PathBuffer.
struct ReparseHeader {
  ULONG ReparseTag;
  USHORT ReparseDataLength;
  USHORT Reserved;
  USHORT SubstituteNameOffset;
  USHORT SubstituteNameLength;
  USHORT PrintNameOffset;
  USHORT PrintNameLength;
};

// What NAME of the folder open at `folder`, whose final path is `folderPath`, holds, looked at
// without following a link. FILE_READ_ATTRIBUTES alone is no access that share modes check (MSDN
// "Creating and Opening Files"): a jar that a game holds without sharing is looked at all the
// same.
FolderEntry lookIn(HANDLE folder, Utf16View folderPath, std::string_view name) {
  OpenedFile opened = openPath(folder, name, FILE_READ_ATTRIBUTES, false);
  if (opened.call) return FolderEntry::failed(opened.call.errnum, opened.call.native);
  return entryOf(opened.file.get(),
                 isPath(name) || isOwnEntry(opened.file.get(), folderPath, name));
}

}  // namespace

SystemFolder::SystemFolder(std::string dir) : dir_(std::move(dir)) {
  WidePath full = fullLongPath(dir_);
  if (full.call) {
    openFailure_ = full.call;
    return;
  }
  // No FILE_SHARE_DELETE: while the run holds the folder, no other program can rename or delete
  // it, so the names it lists stay in the folder it opened. FILE_FLAG_BACKUP_SEMANTICS is what
  // opens a folder at all (MSDN CreateFileW, "Directories"); FILE_TRAVERSE, for the names
  // opened relative to it.
  HANDLE folder =
      CreateFileW(full.path.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES,
                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) {
    openFailure_ = lastWin32Failure();
    return;
  }
  FileHandle held(folder);
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(folder, FileAttributeTagInfo, &tag, sizeof tag)) {
    openFailure_ = lastWin32Failure();
    return;
  }
  if ((tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    openFailure_ = win32Failure(ERROR_DIRECTORY);  // open(2) with O_DIRECTORY: ENOTDIR
    return;
  }
  folder_ = std::move(held);
  finalPath_ = folderFinalPath(folder_.get());
}

Result<Listing> SystemFolder::list() const {
  Result<Listing> result;
  if (!folder_.isOpen()) {
    result.err = systemError("open", dir_, openFailure_);
    return result;
  }
  auto [names, err] = namesInFolder(folder_.get(), dir_);
  if (err) {
    result.err = std::move(err);
    return result;
  }
  // Each name is looked at as look() sees it, so that the listing's identities are the ones
  // every later look compares with.
  std::vector<std::pair<std::string, FolderEntry>> found;
  found.reserve(names.size());
  for (std::string& name : names) {
    FolderEntry entry = lookIn(folder_.get(), finalPath_, name);
    if (entry.errnum == ENOENT) continue;  // removed while we listed: not an entry any more
    if (entry.errnum != 0) {
      result.err = systemError("lstat", path(name), entry.call());
      return result;
    }
    found.emplace_back(std::move(name), entry);
  }
  result.value = sortedListing(std::move(found));
  return result;
}

FolderEntry SystemFolder::look(std::string_view name) const {
  if (!folder_.isOpen()) return FolderEntry::failed(openFailure_.errnum, openFailure_.native);
  return lookIn(folder_.get(), finalPath_, name);
}

Result<ZipArchive> SystemFolder::openJar(std::string_view name, const std::string& displayPath,
                                         const FolderEntry& expected, JarBuffers& buffers) const {
  if (!folder_.isOpen()) return {ZipArchive(), systemError("open", displayPath, openFailure_)};
  // A regular file already looked at is opened without following a link; a link put there
  // since is not read, and the reader refuses any other file than the one expected. A link is
  // followed, and the reader reads only a regular file.
  if (!expected.isRegularFile) {
    if (!isPath(name) && isShownAsTarget(look(name))) {
      return {ZipArchive(), systemError("open", displayPath, shownAsTarget())};
    }
    OpenedFile opened = openPath(folder_.get(), name, FILE_READ_DATA | FILE_READ_ATTRIBUTES, true);
    if (opened.call) return {ZipArchive(), systemError("open", displayPath, opened.call)};
    return openArchiveFd(opened.file.release(), displayPath, nullptr, &buffers);
  }
  ReadOpen read = openToRead(folder_.get(), name);
  if (!read.isLink && !read.opened.call && !isOwnEntry(read.opened.file.get(), finalPath_, name)) {
    read.isLink = true;  // a link that Wine shows as its target, put there since
  }
  if (read.isLink) {
    return {ZipArchive(), Error{"open " + displayPath + ": file replaced during the run"}};
  }
  if (read.opened.call) return {ZipArchive(), systemError("open", displayPath, read.opened.call)};
  return openArchiveFd(read.opened.file.release(), displayPath, &expected.identity, &buffers);
}

LinkText SystemFolder::readLink(std::string_view path) const {
  OpenedFile opened = openPath(folder_.get(), path, FILE_READ_ATTRIBUTES, false);
  if (opened.call) return {{}, opened.call};
  if (!isPath(path) && !isOwnEntry(opened.file.get(), finalPath_, path)) {
    return {{}, shownAsTarget()};  // its text is Linux's, out of the system's reach
  }
  // MSDN FSCTL_GET_REPARSE_POINT: the reparse data is at most 16 KiB.
  constexpr DWORD bufferSize = MAXIMUM_REPARSE_DATA_BUFFER_SIZE;
  auto buffer = std::make_unique<DWORD[]>(bufferSize / sizeof(DWORD));
  DWORD got = 0;
  if (!DeviceIoControl(opened.file.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.get(),
                       bufferSize, &got, nullptr)) {
    SystemCall call = lastWin32Failure();
    if (call.native == ERROR_NOT_A_REPARSE_POINT) call.errnum = EINVAL;  // readlink(2)
    return {{}, call};
  }
  ReparseHeader header;
  if (got < sizeof header) return {{}, win32Failure(ERROR_INVALID_REPARSE_DATA)};
  std::memcpy(&header, buffer.get(), sizeof header);
  // A symbolic link's names follow a Flags field; a mount point's follow the offsets at once.
  size_t names = sizeof header;
  if (header.ReparseTag == IO_REPARSE_TAG_SYMLINK) {
    names += sizeof(ULONG);
  } else if (header.ReparseTag != IO_REPARSE_TAG_MOUNT_POINT) {
    return {{}, win32Failure(ERROR_NOT_A_REPARSE_POINT)};
  }
  auto nameAt = [&](USHORT offset, USHORT length) -> std::wstring_view {
    if (names + offset + length > got || length % 2 != 0) return {};
    return std::wstring_view(reinterpret_cast<const wchar_t*>(
                                 reinterpret_cast<const char*>(buffer.get()) + names + offset),
                             length / sizeof(wchar_t));
  };
  std::wstring_view target = nameAt(header.PrintNameOffset, header.PrintNameLength);
  if (target.empty()) target = nameAt(header.SubstituteNameOffset, header.SubstituteNameLength);
  if (target.empty()) return {{}, win32Failure(ERROR_INVALID_REPARSE_DATA)};
  return {linkText(target), {}};
}

bool SystemFolder::isFolderItself(std::string_view path) const {
  if (!folder_.isOpen()) return false;
  OpenedFile other = openPath(folder_.get(), path, FILE_READ_ATTRIBUTES, true);
  if (other.call) return false;
  FileIdentity folderIdentity, otherIdentity;
  return !identityOfHandle(folder_.get(), folderIdentity, true) &&
         !identityOfHandle(other.file.get(), otherIdentity, true) &&
         folderIdentity == otherIdentity;
}

FileHandle SystemFolder::openRegular(std::string_view name, FileIdentity identity) const {
  ReadOpen read = openToRead(folder_.get(), name);
  if (read.isLink || read.opened.call || !isOwnEntry(read.opened.file.get(), finalPath_, name)) {
    return FileHandle();
  }
  FolderEntry entry = entryOf(read.opened.file.get());
  if (entry.errnum != 0 || !entry.isRegularFile || entry.identity != identity) {
    return FileHandle();
  }
  return std::move(read.opened.file);
}

bool SystemFolder::sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                                FileIdentity identityB) const {
  if (!folder_.isOpen()) return false;
  FileHandle fileA = openRegular(a, identityA), fileB = openRegular(b, identityB);
  return fileA.isOpen() && fileB.isOpen() && sameBytes(fileA.get(), fileB.get());
}

namespace {

// Opens a name of the folder with `access` to rename, link or delete it: the link itself where
// the name holds one, as rename(2) and unlink(2) take it. A link that Wine shows as its target is
// refused: a change through its handle would be the target's.
OpenedFile openToChange(HANDLE folder, Utf16View folderPath, std::string_view name,
                        DWORD access = DELETE | FILE_READ_ATTRIBUTES) {
  OpenedFile opened =
      openInFolder(folder, name, access, shareAll, FILE_OPEN, FILE_OPEN_REPARSE_POINT);
  if (!opened.call && !isOwnEntry(opened.file.get(), folderPath, name)) {
    return {FileHandle(), shownAsTarget()};
  }
  return opened;
}

}  // namespace

namespace {

// Whether A and B are one name to Windows: equal but for letter case, as the file system's own
// upcase table (CompareStringOrdinal's) matches them.
bool sameNameToWindows(std::string_view a, std::string_view b) {
  const Utf16String wideA = utf16FromWtf8(a), wideB = utf16FromWtf8(b);
  return CompareStringOrdinal(wideA.c_str(), static_cast<int>(wideA.size()), wideB.c_str(),
                              static_cast<int>(wideB.size()), TRUE) == CSTR_EQUAL;
}

// Returns the last name of the path that the file open at `file` has now (FileNameInfo).
Utf16String currentName(HANDLE file) {
  constexpr DWORD size = sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t);
  auto buffer = std::make_unique<DWORD[]>(size / sizeof(DWORD));
  auto* info = reinterpret_cast<FILE_NAME_INFO*>(buffer.get());
  if (!GetFileInformationByHandleEx(file, FileNameInfo, info, size)) return {};
  std::wstring_view path(info->FileName, info->FileNameLength / sizeof(wchar_t));
  const size_t slash = path.find_last_of(L"\\/");
  return Utf16String(slash == std::wstring_view::npos ? path : path.substr(slash + 1));
}

// Renames the file open at `file` from OLD to NEW, then checks that the rename did what a
// rename does where a file system takes it as no change:
// - NEW that differs from OLD only in letter case takes the new case on NTFS. Where the name
//   stays as it was (Wine, whose files are Linux files found without regard to case), the file
//   goes to NEW through a name of its own beside it, which ends in .jar, so that a run stopped
//   in between leaves a jar that the next run names again.
// - NEW that is another name of the same file (a hard link) is taken, as NTFS answers; Wine
//   renames with rename(2), which does nothing there and succeeds, and gets EEXIST here.
SystemCall renameChecked(const SystemFolder& folder, HANDLE root, HANDLE file,
                         std::string_view oldName, std::string_view newName, bool replace) {
  if (SystemCall call = renameInFolder(file, root, newName, replace)) return call;
  if (oldName == newName) return {};
  if (sameNameToWindows(oldName, newName)) {
    if (currentName(file) == utf16FromWtf8(newName)) return {};
    const std::string aside = std::string(newName) + ".modtidy-case.jar";
    if (SystemCall call = renameInFolder(file, root, aside, false)) return call;
    return renameInFolder(file, root, newName, false);
  }
  FileIdentity moved;
  if (identityOfHandle(file, moved, true)) return {};  // renamed; nothing more to check by
  FolderEntry stayed = folder.look(oldName);
  if (stayed.errnum != 0 || stayed.identity != moved) return {};
  // Two names of one file only where the file has two (nNumberOfLinks): a file of one name that
  // both names reach is reached through a link that the system did not show as one (where it
  // gives no final path), and removing the old name by handle would remove the file itself.
  FILE_STANDARD_INFO standard{};
  if (GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) &&
      standard.NumberOfLinks < 2) {
    return shownAsTarget();
  }
  return win32Failure(ERROR_ALREADY_EXISTS);
}

}  // namespace

SystemCall SystemFolder::renameReplacing(std::string_view oldName, std::string_view newName) {
  if (!folder_.isOpen()) return openFailure_;
  if (oldName == newName) {
    // rename(2) of a name onto itself does nothing and succeeds: the file is not opened, so a
    // jar that a game holds is no failure here.
    FolderEntry entry = look(oldName);
    return entry.errnum != 0 ? entry.call() : SystemCall{};
  }
  OpenedFile opened = openToChange(folder_.get(), finalPath_, oldName);
  if (opened.call) return opened.call;
  return renameChecked(*this, folder_.get(), opened.file.get(), oldName, newName, true);
}

SystemCall SystemFolder::renameNoReplace(std::string_view oldName, std::string_view newName) {
  if (!folder_.isOpen()) return openFailure_;
  // MSDN FILE_RENAME_INFORMATION: with ReplaceIfExists FALSE the rename fails when NEW exists,
  // checked by the file system in the same step as the rename, so a file that appears in
  // between is never replaced. Names are matched without regard to letter case: a NEW that
  // differs from a taken name only in case is taken (ERROR_ALREADY_EXISTS).
  OpenedFile opened = openToChange(folder_.get(), finalPath_, oldName);
  if (opened.call) return opened.call;
  return renameChecked(*this, folder_.get(), opened.file.get(), oldName, newName, false);
}

SystemCall SystemFolder::exchange(std::string_view /*oldName*/, std::string_view /*newName*/) {
  // Windows has no call that swaps two names (Linux RENAME_EXCHANGE, macOS RENAME_SWAP). The
  // rules then check that NEW still holds the file to be replaced and rename with
  // renameReplacing: a file that another program puts under NEW between that look and the
  // rename is replaced and lost. That window is the one this system leaves.
  return SystemCall{ENOSYS};
}

SystemCall SystemFolder::link(std::string_view oldName, std::string_view newName) {
  // Called only where renameNoReplace answered that the file system cannot rename so, which no
  // Windows file system that renames at all does. FILE_WRITE_ATTRIBUTES is what CreateHardLinkW
  // opens the file with; the link itself is linked, as linkat(2) without AT_SYMLINK_FOLLOW.
  if (!folder_.isOpen()) return openFailure_;
  OpenedFile opened = openToChange(folder_.get(), finalPath_, oldName, FILE_WRITE_ATTRIBUTES);
  if (opened.call) return opened.call;
  return linkInFolder(opened.file.get(), folder_.get(), newName);
}

SystemCall SystemFolder::unlink(std::string_view name) {
  if (!folder_.isOpen()) return openFailure_;
  OpenedFile opened = openToChange(folder_.get(), finalPath_, name);
  if (opened.call) return opened.call;
  FolderEntry entry = entryOf(opened.file.get());
  if (entry.errnum != 0) return entry.call();
  if (entry.isFolder) return SystemCall{EISDIR};  // unlink(2) on Linux
  return deleteByHandle(opened.file.get());
}
