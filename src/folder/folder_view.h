// folder_view.h - the folder as a run would leave it, kept by a preview that changes nothing.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "folder/folder.h"

// A ModsFolder whose changes are only recorded. It starts as the folder on disk: a name the
// view has not changed is looked at there, so what the system would answer about it (a name
// too long, a folder, a letter case that a case-insensitive file system matches) is what the
// view answers. A changed name holds what the last change left under it: the file that was
// moved there (its identity goes with it), or nothing. Failures that only the system
// call would meet (a permission, a full disk) are not predicted, and neither is another
// program changing the folder meanwhile.
class FolderView final : public ModsFolder {
 public:
  explicit FolderView(const FolderReader& disk) : disk_(disk) {}
  Result<Listing> list() const override { return disk_.list(); }
  FolderEntry look(std::string_view name) const override;
  bool sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                    FileIdentity identityB) const override;
  // Follows a link as the system would in the folder the run leaves: every step that lands in
  // this folder is taken in the view, any other on disk.
  Result<ZipArchive> openJar(std::string_view name, const std::string& displayPath,
                             const FolderEntry& expected, JarBuffers& buffers) const override;
  LinkText readLink(std::string_view path) const override;
  bool isFolderItself(std::string_view path) const override { return disk_.isFolderItself(path); }
  SystemCall renameReplacing(std::string_view oldName, std::string_view newName) override;
  SystemCall renameNoReplace(std::string_view oldName, std::string_view newName) override;
  SystemCall exchange(std::string_view oldName, std::string_view newName) override;
  // Never called: the view renames without replacing wherever the disk cannot, so the rules
  // never fall back to a hard link here.
  SystemCall link(std::string_view oldName, std::string_view newName) override;
  SystemCall unlink(std::string_view name) override;

 private:
  // What a name holds in the view, and the name on disk that holds the same file, whose bytes
  // are therefore this name's.
  struct Held {
    FolderEntry entry;
    std::string diskName;
  };
  Held held(std::string_view name) const;
  // Puts what OLD holds under NEW, and nothing under OLD.
  void move(std::string_view oldName, std::string_view newName, const Held& moved);

  const FolderReader& disk_;
  std::map<std::string, Held, std::less<>> changed_;  // errnum ENOENT: nothing there
};
