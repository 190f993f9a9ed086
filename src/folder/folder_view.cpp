// folder_view.cpp - answers each folder primitive as the system call would, from the view.
#include "folder/folder_view.h"

#include <cassert>
#include <cerrno>

namespace {

// Linux's MAXSYMLINKS: the links followed in one lookup before it fails with ELOOP.
constexpr int linksFollowed = 40;

}  // namespace

FolderView::Held FolderView::held(std::string_view name) const {
  auto found = changed_.find(name);
  if (found != changed_.end()) return found->second;
  return {disk_.look(name), std::string(name)};
}

FolderEntry FolderView::look(std::string_view name) const {
  // Not through held(): the name on disk is not wanted here, and a copy of a name of megabytes
  // (a display name has no limit) is one more such name in memory.
  auto found = changed_.find(name);
  return found != changed_.end() ? found->second.entry : disk_.look(name);
}

bool FolderView::sameContents(std::string_view a, FileIdentity identityA, std::string_view b,
                              FileIdentity identityB) const {
  // The disk still holds every file the view has moved, under the name it came from.
  Held heldA = held(a), heldB = held(b);
  if (heldA.entry.errnum != 0 || heldB.entry.errnum != 0) return false;
  return disk_.sameContents(heldA.diskName, identityA, heldB.diskName, identityB);
}

Result<ZipArchive> FolderView::openJar(std::string_view name, const std::string& displayPath,
                                       const FolderEntry& /*expected*/, JarBuffers& buffers) const {
  // What the name holds in the view is what the run expects there.
  // `path` is relative to the folder, or absolute; `at` is where a relative link's text starts.
  std::string path(name);
  for (int followed = 0;; ++followed) {
    size_t slash = path.rfind('/');
    std::string_view last = slash == std::string::npos ? std::string_view(path)
                                                       : std::string_view(path).substr(slash + 1);
    bool inFolder = last != "" && last != "." && last != ".." &&
                    (slash == std::string::npos ||
                     disk_.isFolderItself(slash == 0 ? std::string("/") : path.substr(0, slash)));
    std::string at;
    LinkText link;
    if (inFolder) {
      Held here = held(last);
      if (here.entry.errnum != 0) {
        return {ZipArchive(), systemError("open", displayPath, here.entry.call())};
      }
      if (!here.entry.isLink) return disk_.openJar(here.diskName, displayPath, here.entry, buffers);
      link = disk_.readLink(here.diskName);
    } else {
      FolderEntry entry = disk_.look(path);
      if (entry.errnum != 0 || !entry.isLink)
        return disk_.openJar(path, displayPath, entry, buffers);
      link = disk_.readLink(path);
      at = path.substr(0, slash + 1);
    }
    if (link.call) return {ZipArchive(), systemError("open", displayPath, link.call)};
    if (followed == linksFollowed) return {ZipArchive(), systemError("open", displayPath, ELOOP)};
    path = !link.target.empty() && link.target[0] == '/' ? link.target : at + link.target;
  }
}

LinkText FolderView::readLink(std::string_view path) const {
  if (path.find('/') != std::string_view::npos) return disk_.readLink(path);
  Held here = held(path);
  if (here.entry.errnum != 0) return {{}, here.entry.call()};
  return disk_.readLink(here.diskName);
}

void FolderView::move(std::string_view oldName, std::string_view newName, const Held& moved) {
  changed_.insert_or_assign(std::string(newName), moved);
  changed_.insert_or_assign(std::string(oldName), Held{FolderEntry::failed(ENOENT), ""});
}

SystemCall FolderView::renameReplacing(std::string_view oldName, std::string_view newName) {
  Held from = held(oldName);
  if (from.entry.errnum != 0) return from.entry.call();
  FolderEntry to = look(newName);
  if (to.errnum == 0) {
    // rename(2): when both names are links to one file, nothing is done.
    if (to.identity == from.entry.identity) return {};
    if (to.isFolder && !from.entry.isFolder) return SystemCall{EISDIR};
    if (!to.isFolder && from.entry.isFolder) return SystemCall{ENOTDIR};
    // A folder onto a folder would need the other to be empty; the run renames only jars it
    // has read, which are never folders.
  } else if (to.errnum != ENOENT) {
    return to.call();
  }
  move(oldName, newName, from);
  return {};
}

SystemCall FolderView::renameNoReplace(std::string_view oldName, std::string_view newName) {
  Held from = held(oldName);
  if (from.entry.errnum != 0) return from.entry.call();
  FolderEntry to = look(newName);
  if (to.errnum == 0) return SystemCall{EEXIST};
  if (to.errnum != ENOENT) return to.call();
  move(oldName, newName, from);
  return {};
}

SystemCall FolderView::exchange(std::string_view oldName, std::string_view newName) {
  Held from = held(oldName), to = held(newName);
  if (from.entry.errnum != 0) return from.entry.call();
  if (to.entry.errnum != 0) return to.entry.call();
  changed_.insert_or_assign(std::string(oldName), to);
  changed_.insert_or_assign(std::string(newName), from);
  return {};
}

SystemCall FolderView::link(std::string_view /*oldName*/, std::string_view /*newName*/) {
  assert(!"renameNoReplace never answers that the view cannot rename so");
  return SystemCall{ENOSYS};
}

SystemCall FolderView::unlink(std::string_view name) {
  FolderEntry entry = look(name);
  if (entry.errnum != 0) return entry.call();
  if (entry.isFolder) return SystemCall{EISDIR};  // unlink(2) on Linux
  changed_.insert_or_assign(std::string(name), Held{FolderEntry::failed(ENOENT), ""});
  return {};
}
