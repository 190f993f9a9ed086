// folder.h - the mods folder as the run sees it: what a name holds, the listing, and the calls
// that read and change the folder, behind which a platform's system calls live.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/file_identity.h"
#include "zip/zip_reader.h"

// The folder the tool works on, and the prefix that makes a path of a file name in it.
inline constexpr std::string_view modsDir = "./mods";
inline constexpr std::string_view modsPrefix = "./mods/";

// A jar that a launcher disabled (Prism, the CurseForge app, the Modrinth App): the jar's name
// with this suffix, which the game's loaders pass over.
inline constexpr std::string_view disabledSuffix = ".disabled";
inline constexpr std::string_view disabledJarSuffix = ".jar.disabled";

// What a folder holds under one name, looked at without following a link.
struct FolderEntry {
  int errnum = 0;       // 0: the name exists; otherwise why it cannot be looked at (ENOENT: absent)
  uint32_t native = 0;  // the system's own code for errnum where it has one (Windows), else 0
  FileIdentity identity;
  bool isFolder = false;
  bool isRegularFile = false;  // a regular file itself, not a link to one
  bool isLink = false;         // a symbolic link, whatever it points to

  // Returns the entry of a name that cannot be looked at, ENOENT for one that does not exist.
  static FolderEntry failed(int errnum, uint32_t native = 0) {
    FolderEntry entry;
    entry.errnum = errnum;
    entry.native = native;
    return entry;
  }
  // Returns why the name cannot be looked at, as the call that looked failed.
  SystemCall call() const { return SystemCall{errnum, native}; }
};

// The entries of a folder, each as it was looked at while the folder was listed.
struct Listing {
  std::vector<std::string> names;    // sorted byte-wise
  std::vector<FolderEntry> entries;  // entries[i]: what names[i] held
};

// Returns the listing of `found`, each name with what it held, sorted byte-wise by name:
// std::string compares through char_traits<char>, which orders bytes as unsigned char, so that
// UTF-8 and WTF-8 names sort as their code points do.
inline Listing sortedListing(std::vector<std::pair<std::string, FolderEntry>> found) {
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  Listing listing;
  listing.names.reserve(found.size());
  listing.entries.reserve(found.size());
  for (auto& [name, entry] : found) {
    listing.names.push_back(std::move(name));
    listing.entries.push_back(entry);
  }
  return listing;
}

// What reading a link found: its text, when the call succeeded.
struct [[nodiscard]] LinkText {
  std::string target;
  SystemCall call;
};

// The folder's read-only side. A preview holds nothing more, so it cannot change the folder.
class FolderReader {
 public:
  virtual ~FolderReader() = default;
  // Returns every entry but "." and "..", sorted byte-wise by name. Each entry is looked at
  // without following links; one that vanished meanwhile is left out. Returns
  // "open ./mods: ...", "readdir ./mods: ..." or "lstat ./mods/NAME: ..." on failure.
  virtual Result<Listing> list() const = 0;
  // Returns what NAME holds, or the errno of looking at it.
  virtual FolderEntry look(std::string_view name) const = 0;
  // Returns whether A and B are regular files (not links) of the identities given that hold the
  // same bytes; false when they differ, or either cannot be opened or read.
  virtual bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                            FileIdentity identityB) const = 0;
  // Returns the jar NAME holds, following links, opened for reading as the run reads it; the
  // errors name `displayPath` ("open ./mods/NAME: ...", or the archive's own). `expected` is
  // what NAME was last seen to hold: a regular file is read only when it is still that file
  // ("open ./mods/NAME: file replaced during the run").
  virtual Result<ZipArchive> openJar(std::string_view name, const std::string& displayPath,
                                     const FolderEntry& expected, JarBuffers& buffers) const = 0;
  // readlink(2) of PATH, relative to the folder or absolute.
  virtual LinkText readLink(std::string_view path) const = 0;
  // Whether PATH, relative to the folder or absolute, following links, is this folder itself.
  virtual bool isFolderItself(std::string_view path) const = 0;
};

// The folder's primitives, each one system call's effect. Names hold no NUL byte (FolderChanges
// refuses those first).
class ModsFolder : public FolderReader {
 public:
  // rename(2): NEW, if it exists, is replaced. When both names hold one file nothing changes.
  virtual SystemCall renameReplacing(std::string_view oldName, std::string_view newName) = 0;
  // The same, but EEXIST when anything exists under NEW; the check and the rename are one step.
  // EINVAL or ENOSYS where the file system or the kernel cannot rename so (RENAME_NOREPLACE).
  virtual SystemCall renameNoReplace(std::string_view oldName, std::string_view newName) = 0;
  // Swaps what the two names hold, in one step; ENOENT unless both exist. EINVAL or ENOSYS
  // where the file system or the kernel cannot (RENAME_EXCHANGE).
  virtual SystemCall exchange(std::string_view oldName, std::string_view newName) = 0;
  // link(2) without following a link: NEW becomes a second name of what OLD holds; EEXIST when
  // NEW exists; EPERM (or EOPNOTSUPP, ENOSYS) where the file system has no hard links. Called
  // only where renameNoReplace answered that the file system cannot rename so.
  virtual SystemCall link(std::string_view oldName, std::string_view newName) = 0;
  // unlink(2): deletes the name of a file or a link; EISDIR for a folder.
  virtual SystemCall unlink(std::string_view name) = 0;
};
