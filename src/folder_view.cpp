// folder_view.cpp - answers each folder primitive as the system call would, from the view.
#include "folder_view.h"

#include <cerrno>

FolderEntry FolderView::look(std::string_view name) const {
  auto found = changed_.find(name);
  return found != changed_.end() ? found->second : disk_.look(name);
}

void FolderView::move(std::string_view oldName, std::string_view newName,
                      const FolderEntry& entry) {
  changed_.insert_or_assign(std::string(newName), entry);
  changed_.insert_or_assign(std::string(oldName), FolderEntry::failed(ENOENT));
}

int FolderView::renameReplacing(std::string_view oldName, std::string_view newName) {
  FolderEntry from = look(oldName);
  if (from.errnum != 0) return from.errnum;
  FolderEntry to = look(newName);
  if (to.errnum == 0) {
    // rename(2): when both names are links to one file, nothing is done.
    if (to.identity == from.identity) return 0;
    if (to.isFolder && !from.isFolder) return EISDIR;
    if (!to.isFolder && from.isFolder) return ENOTDIR;
    // A folder onto a folder would need the other to be empty; the run renames only jars it
    // has read, which are never folders.
  } else if (to.errnum != ENOENT) {
    return to.errnum;
  }
  move(oldName, newName, from);
  return 0;
}

int FolderView::renameNoReplace(std::string_view oldName, std::string_view newName) {
  FolderEntry from = look(oldName);
  if (from.errnum != 0) return from.errnum;
  FolderEntry to = look(newName);
  if (to.errnum == 0) return EEXIST;
  if (to.errnum != ENOENT) return to.errnum;
  move(oldName, newName, from);
  return 0;
}

int FolderView::remove(std::string_view name) {
  FolderEntry entry = look(name);
  if (entry.errnum != 0) return entry.errnum;
  // remove(3) deletes a folder only when it is empty; the run removes only names its renames
  // gave to jars, which are never folders.
  changed_.insert_or_assign(std::string(name), FolderEntry::failed(ENOENT));
  return 0;
}
