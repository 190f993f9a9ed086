// system_folder.h - ./mods itself, read and changed with the system's own calls.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "file_handle.h"
#include "folder.h"

// Returns what statx found: the identity, with the birth time where the file system gave one,
// and the kind of file.
FolderEntry folderEntryOf(const struct statx& info);

// What statx(2) is asked for, for folderEntryOf.
inline constexpr unsigned identityMask = STATX_TYPE | STATX_INO | STATX_BTIME;

// The folder is opened once, and every call after that is made relative to that handle, so a
// ./mods that another program swaps for a link to another folder meanwhile is not followed: the
// run stays in the folder it listed.
class SystemFolder final : public ModsFolder {
 public:
  // Opens `dir`, which is also the path the errors name; the run's is ./mods, a test may give
  // another. A failure to open is list()'s error.
  explicit SystemFolder(std::string dir = std::string(modsDir));

  // Returns the folder's descriptor, or -1 when it could not be opened: the launchers' records
  // in ./mods/.index are read through it too.
  int handle() const { return folder_.fd(); }

  Result<Listing> list() const override;
  FolderEntry look(std::string_view name) const override;
  bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                    FileIdentity identityB) const override;
  Result<ZipArchive> openJar(std::string_view name, const std::string& displayPath,
                             const FolderEntry& expected, JarBuffers& buffers) const override;
  LinkText readLink(std::string_view path) const override;
  bool isFolderItself(std::string_view path) const override;
  SystemCall renameReplacing(std::string_view oldName, std::string_view newName) override;
  SystemCall renameNoReplace(std::string_view oldName, std::string_view newName) override;
  SystemCall exchange(std::string_view oldName, std::string_view newName) override;
  SystemCall link(std::string_view oldName, std::string_view newName) override;
  SystemCall unlink(std::string_view name) override;

 private:
  std::string path(std::string_view name) const;
  // Returns NAME opened for reading when it is a regular file (not a link) of that identity;
  // else no descriptor.
  FileDescriptor openRegular(std::string_view name, FileIdentity identity) const;

  std::string dir_;
  FileDescriptor folder_;
  int openErrno_ = 0;
};
