// folder_view_test.cpp - the view answers every change as the system does: the same steps on two
// identical folders, one changed by the system and one only viewed, give the same errors and the
// same names holding the same files, and the viewed folder is never touched.
#include "folder/folder_view.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "folder/folder_changes.h"
#include "os/system_folder.h"
#include "testing/test_util.h"

namespace {

struct Step {
  bool rename;  // false: remove `from`
  std::string from, to;
};
Step renameStep(std::string from, std::string to) { return {true, std::move(from), std::move(to)}; }
Step removeStep(std::string name) { return {false, std::move(name), ""}; }

struct ViewCase {
  const char* label;
  std::function<void(const std::string& dir)> setUp;
  std::vector<Step> steps;
  std::vector<std::string> errors;  // one per step, empty when it succeeds
};
void PrintTo(const ViewCase& row, std::ostream* os) { *os << row.label; }

void makeFiles(const std::string& dir) {
  writeFile(dir + "/a.jar", "a");
  writeFile(dir + "/b.jar", "b");
}

const std::string tooLong(300, 'x');

// Larger than one piece of the comparison, ending in `last`.
std::string bigContents(char last) { return std::string(200000, 'x') + last; }

// Returns a file's bytes, "<dir>" for a folder or "-> TARGET" for a link.
std::string readFileOrKind(const std::string& dir, const std::string& name) {
  std::string path = dir + "/" + name;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) return "<gone>";
  if (S_ISDIR(info.st_mode)) return "<dir>";
  if (S_ISLNK(info.st_mode)) {
    char target[256] = {};
    ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
    return "-> " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
  }
  return readFile(path);
}

const ViewCase viewCases[] = {
    {"TakenNameIsKept",
     makeFiles,
     {renameStep("a.jar", "b.jar")},
     {"rename ./mods/a.jar ./mods/b.jar: File exists"}},
    {"ProducedNameIsReplacedThenRemovedOnce",
     makeFiles,
     {renameStep("a.jar", "M.jar"), renameStep("b.jar", "M.jar"), removeStep("M.jar"),
      removeStep("M.jar")},
     {"", "", "", "remove ./mods/M.jar: No such file or directory"}},
    {"OntoItself", makeFiles, {renameStep("a.jar", "a.jar")}, {""}},
    {"MovedAwayAndBack",
     makeFiles,
     {renameStep("a.jar", "M.jar"), renameStep("M.jar", "a.jar"), renameStep("b.jar", "M.jar")},
     {"", "", ""}},
    {"RemovedNameIsFreeAgain",
     makeFiles,
     {renameStep("b.jar", "M.jar"), removeStep("M.jar"), renameStep("a.jar", "M.jar")},
     {"", "", ""}},
    // The run removes only what it put under a name: a listed file stays.
    {"UnproducedNameIsNotRemoved",
     makeFiles,
     {removeStep("a.jar"), renameStep("b.jar", "a.jar")},
     {"remove ./mods/a.jar: file replaced during the run",
      "rename ./mods/b.jar ./mods/a.jar: File exists"}},
    // A copy downloaded again beside its tidied copy is the same jar: it replaces the copy.
    {"IdenticalBytesReplace",
     [](const std::string& dir) {
       makeFiles(dir);
       writeFile(dir + "/M-1.jar", "a");
     },
     {renameStep("a.jar", "M-1.jar"), renameStep("M-1.jar", "M-1.jar"), removeStep("M-1.jar")},
     {"", "", ""}},
    {"IdenticalLargeFilesReplace",
     [](const std::string& dir) {
       writeFile(dir + "/a.jar", bigContents('z'));
       writeFile(dir + "/b.jar", bigContents('z'));
     },
     {renameStep("a.jar", "b.jar")},
     {""}},
    {"LastByteDiffersKept",
     [](const std::string& dir) {
       writeFile(dir + "/a.jar", bigContents('y'));
       writeFile(dir + "/b.jar", bigContents('z'));
     },
     {renameStep("a.jar", "b.jar")},
     {"rename ./mods/a.jar ./mods/b.jar: File exists"}},
    {"LongerCopyKept",
     [](const std::string& dir) {
       writeFile(dir + "/a.jar", "a");
       writeFile(dir + "/b.jar", "a\n");
     },
     {renameStep("a.jar", "b.jar")},
     {"rename ./mods/a.jar ./mods/b.jar: File exists"}},
    // A link is never taken for the copy it points to: replacing the copy could leave it
    // pointing at nothing.
    {"LinkToAnIdenticalCopyKept",
     [](const std::string& dir) {
       makeFiles(dir);
       ASSERT_EQ(symlink("a.jar", (dir + "/l.jar").c_str()), 0);
     },
     {renameStep("l.jar", "a.jar"), renameStep("a.jar", "l.jar")},
     {"rename ./mods/l.jar ./mods/a.jar: File exists",
      "rename ./mods/a.jar ./mods/l.jar: File exists"}},
    // The view compares the bytes of the file a name holds now, not of what the disk has there.
    {"MovedFileComparedByItsBytes",
     [](const std::string& dir) {
       makeFiles(dir);
       writeFile(dir + "/c.jar", "a");
       writeFile(dir + "/d.jar", "a");
     },
     {renameStep("a.jar", "M.jar"), renameStep("M.jar", "c.jar"), renameStep("b.jar", "M.jar"),
      renameStep("M.jar", "d.jar")},
     {"", "", "", "rename ./mods/M.jar ./mods/d.jar: File exists"}},
    // rename(2) leaves two links to one file as they are; the name is this run's after it.
    {"HardLinkIsTheSameFile",
     [](const std::string& dir) {
       makeFiles(dir);
       ASSERT_EQ(link((dir + "/a.jar").c_str(), (dir + "/m.jar").c_str()), 0);
     },
     {renameStep("a.jar", "m.jar"), renameStep("b.jar", "m.jar")},
     {"", ""}},
    {"FolderUnderTheNewName",
     [](const std::string& dir) {
       makeFiles(dir);
       ASSERT_EQ(mkdir((dir + "/d.jar").c_str(), 0755), 0);
     },
     {renameStep("a.jar", "d.jar"), removeStep("d.jar")},
     {"rename ./mods/a.jar ./mods/d.jar: File exists",
      "remove ./mods/d.jar: file replaced during the run"}},
    // A link is moved, not what it points to, and is replaced like a file.
    {"LinkIsMoved",
     [](const std::string& dir) {
       makeFiles(dir);
       ASSERT_EQ(symlink("a.jar", (dir + "/l.jar").c_str()), 0);
     },
     {renameStep("l.jar", "a.jar"), renameStep("l.jar", "L.jar"), renameStep("a.jar", "L.jar")},
     {"rename ./mods/l.jar ./mods/a.jar: File exists", "", ""}},
    {"NameTooLong",
     makeFiles,
     {renameStep("a.jar", tooLong)},
     {"rename ./mods/a.jar ./mods/" + tooLong + ": File name too long"}},
    // NAME_MAX bytes is the longest name a folder holds, one byte more is refused.
    {"LongestName",
     makeFiles,
     {renameStep("a.jar", std::string(255, 'y')),
      renameStep(std::string(255, 'y'), tooLong.substr(0, 256)),
      renameStep(std::string(255, 'y'), std::string(254, 'z')), removeStep(std::string(254, 'z'))},
     {"",
      "rename ./mods/" + std::string(255, 'y') + " ./mods/" + tooLong.substr(0, 256) +
          ": File name too long",
      "", ""}},
    {"NulIsInvalid",
     makeFiles,
     {renameStep("a.jar", std::string("M\0.jar", 6))},
     {"rename ./mods/a.jar " + std::string("./mods/M\0.jar", 13) + ": Invalid argument"}},
    {"MissingSource",
     makeFiles,
     {renameStep("c.jar", "d.jar"), removeStep("c.jar")},
     {"lstat ./mods/c.jar: No such file or directory",
      "remove ./mods/c.jar: No such file or directory"}},
};

// Returns, for each name, what it holds: "-" and the errno, or the name it held at the start
// (its file's identity traced back), with "/" for a folder.
std::map<std::string, std::string> holdings(
    const FolderReader& folder, const std::vector<std::string>& names,
    const std::map<std::pair<dev_t, ino_t>, std::string>& start) {
  std::map<std::string, std::string> held;
  for (const std::string& name : names) {
    if (name.find('\0') != std::string::npos) continue;
    FolderEntry entry = folder.look(name);
    if (entry.errnum != 0) {
      held[name] = "-" + std::to_string(entry.errnum);
      continue;
    }
    auto found = start.find({entry.identity.device, entry.identity.inode});
    held[name] = (found == start.end() ? "?" : found->second) + (entry.isFolder ? "/" : "");
  }
  return held;
}

std::map<std::pair<dev_t, ino_t>, std::string> identities(const FolderReader& folder) {
  std::map<std::pair<dev_t, ino_t>, std::string> byIdentity;
  auto [listing, err] = folder.list();
  EXPECT_FALSE(err) << err.text;
  const std::vector<std::string>& names = listing.names;
  // A hard link's second name maps to the first, in both folders alike.
  for (const std::string& name : names) {
    FolderEntry entry = folder.look(name);
    byIdentity.emplace(std::pair{entry.identity.device, entry.identity.inode}, name);
  }
  return byIdentity;
}

class ViewAgainstSystem : public testing::TestWithParam<ViewCase> {};

TEST_P(ViewAgainstSystem, AnswersAlike) {
  const ViewCase& row = GetParam();
  ScratchDir scratch;
  std::string changedDir = scratch / "changed", viewedDir = scratch / "viewed";
  for (const std::string& dir : {changedDir, viewedDir}) {
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
    row.setUp(dir);
  }
  SystemFolder system(changedDir);
  const SystemFolder disk(viewedDir);
  FolderView view(disk);
  auto systemStart = identities(system), viewStart = identities(disk);
  auto [listedBefore, listErr] = disk.list();
  ASSERT_FALSE(listErr);
  const std::vector<std::string>& before = listedBefore.names;
  std::map<std::string, std::string> viewedBefore;
  for (const std::string& name : before) viewedBefore[name] = readFileOrKind(viewedDir, name);

  FolderChanges systemChanges(system), viewChanges(view);
  std::vector<std::string> names = before;
  ASSERT_EQ(row.steps.size(), row.errors.size());
  for (size_t i = 0; i < row.steps.size(); ++i) {
    const Step& step = row.steps[i];
    // As the run does, the jar is looked at before it would be read.
    Error systemErr =
        step.rename
            ? systemChanges.renameMod(step.from, step.to, system.look(step.from).identity).err
            : systemChanges.removeMod(step.from);
    Error viewErr =
        step.rename ? viewChanges.renameMod(step.from, step.to, view.look(step.from).identity).err
                    : viewChanges.removeMod(step.from);
    EXPECT_EQ(systemErr.text, row.errors[i]) << "step " << i;
    EXPECT_EQ(viewErr.text, systemErr.text) << "step " << i;
    names.push_back(step.from);
    if (step.rename) names.push_back(step.to);
  }
  EXPECT_EQ(holdings(view, names, viewStart), holdings(system, names, systemStart));
  EXPECT_EQ(viewChanges.renamedCount(), systemChanges.renamedCount());
  EXPECT_EQ(viewChanges.removedCount(), systemChanges.removedCount());

  auto [listedAfter, afterErr] = disk.list();
  ASSERT_FALSE(afterErr);
  const std::vector<std::string>& after = listedAfter.names;
  EXPECT_EQ(after, before);
  for (const std::string& name : after) {
    EXPECT_EQ(readFileOrKind(viewedDir, name), viewedBefore[name]) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ViewAgainstSystem, testing::ValuesIn(viewCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
