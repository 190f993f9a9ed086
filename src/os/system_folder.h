// system_folder.h - ./mods itself, read and changed with the system's own calls.
#pragma once

#include <string>
#include <string_view>

#include "base/file_handle.h"
#include "folder/folder.h"

// The folder is opened once, and every call after that is made relative to that handle, so a
// ./mods that another program swaps for a link to another folder meanwhile is not followed: the
// run stays in the folder it listed.
class SystemFolder final : public ModsFolder {
 public:
  // Opens `dir`, which is also the path the errors name; the run's is ./mods, a test may give
  // another. A failure to open is list()'s error.
  explicit SystemFolder(std::string dir = std::string(modsDir));

  // Returns the folder's descriptor (on Windows its directory handle), or noFile() when it could
  // not be opened: the launchers' records in ./mods/.index are read through it too.
  NativeFile handle() const { return folder_.get(); }

  Result<Listing> list() const override;
  // How many threads list() may look at the names on; 1 until set.
  void setListingThreads(unsigned threads) { listingThreads_ = threads; }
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
  // Returns DIR/NAME, the path a name's errors give.
  std::string path(std::string_view name) const {
    std::string path;
    path.reserve(dir_.size() + 1 + name.size());
    path.append(dir_).append("/").append(name);
    return path;
  }
  // Returns NAME opened for reading when it is a regular file (not a link) of that identity;
  // else no file. On Windows the file is opened sharing read, write and delete, so that
  // reading it never keeps another program from its own work on it.
  FileHandle openRegular(std::string_view name, FileIdentity identity) const;

  std::string dir_;
  unsigned listingThreads_ = 1;
  FileHandle folder_;
  SystemCall openFailure_;
#ifdef _WIN32
  // The folder's own final path (GetFinalPathNameByHandleW), taken once when it is opened: what
  // tells its entries from the files that a link Wine does not show as one leads to.
  std::wstring finalPath_;
#endif
};
