// system_folder_windows_test.cpp - the Windows folder primitives on real folders: UTF-16 names
// with unpaired surrogates, letter case, a jar another handle holds without sharing, names
// Windows refuses, a folder path past MAX_PATH, and the folder held against renaming.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "base/file_handle.h"
#include "folder/folder_changes.h"
#include "os/system_folder.h"
#include "testing/test_util.h"
#include "testing/test_util_wine.h"
#include "text/utf8.h"
#include "text/wtf8.h"

namespace {

Utf16String wide(const std::string& wtf8) { return utf16FromWtf8(wtf8); }

bool exists(const std::string& path) {
  return GetFileAttributesW(fsPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The names in `dir` as the folder lists them.
std::vector<std::string> listed(const SystemFolder& folder) {
  auto [listing, err] = folder.list();
  EXPECT_FALSE(err) << err.text;
  return listing.names;
}

bool isWellFormedUtf8(std::string_view s) {
  for (char32_t cp; !s.empty(); s.remove_prefix(decodeUtf8(s, cp))) {
    if (decodeUtf8(s, cp) == 0) return false;
  }
  return true;
}

// What FormatMessageW says for `code`, as the log must show it.
std::string messageOf(DWORD code) { return systemText(SystemCall{EACCES, code}); }

// A name is a UTF-16 string; each row's name must come back from the listing as the same WTF-8
// and be renamed, looked at and removed by it.
struct NameCase {
  const char* label;
  std::string name;  // WTF-8
};
const NameCase nameCases[] = {
    {"Ascii", "plain.jar"},
    {"NonAscii", "Caf\xC3\xA9-\xE2\x82\xAC.jar"},  // U+00E9, U+20AC
    {"Pair", "\xF0\x9F\x98\x80.jar"},              // U+1F600, one pair
    {"LoneHigh",
     "a\xED\xA0\x80"
     "b.jar"},                                         // U+D800 alone
    {"LoneLow", "\xED\xBF\xBF.jar"},                   // U+DFFF alone
    {"LowThenHigh", "x\xED\xB0\x80\xED\xA0\x80.jar"},  // reversed: two unpaired
    {"ReservedWordInside", "CONSOLE.jar"},             // not a device word
};
void PrintTo(const NameCase& row, std::ostream* os) { *os << row.label; }
class WindowsNames : public testing::TestWithParam<NameCase> {};
TEST_P(WindowsNames, RoundTripThroughListRenameAndRemove) {
  ScratchDir dir;
  const std::string& name = GetParam().name;
  HANDLE made = CreateFileW((fsPath(dir.path()) / wide(name)).c_str(), GENERIC_WRITE, 0, nullptr,
                            CREATE_NEW, 0, nullptr);
  if (made == INVALID_HANDLE_VALUE && !isWellFormedUtf8(name)) {
    // NTFS keeps any UTF-16 name; Wine keeps names as UTF-8 on Linux, which has no unpaired
    // surrogate, and refuses them.
    GTEST_SKIP() << "this file system refuses unpaired surrogates: error " << GetLastError();
  }
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
  CloseHandle(made);
  SystemFolder folder(dir.path());
  ASSERT_EQ(listed(folder), std::vector<std::string>{name});
  FolderEntry entry = folder.look(name);
  ASSERT_EQ(entry.errnum, 0);
  EXPECT_TRUE(entry.isRegularFile);

  const std::string renamed = "r-" + name;
  ASSERT_FALSE(folder.renameNoReplace(name, renamed));
  EXPECT_EQ(listed(folder), std::vector<std::string>{renamed});
  EXPECT_TRUE(exists(dir / renamed));
  EXPECT_EQ(folder.look(renamed).identity, entry.identity);  // the same file, moved
  ASSERT_FALSE(folder.unlink(renamed));
  EXPECT_TRUE(listed(folder).empty());
}
INSTANTIATE_TEST_SUITE_P(Cases, WindowsNames, testing::ValuesIn(nameCases),
                         [](const auto& row) { return std::string(row.param.label); });

// New names that Windows refuses, or that its path calls would take for another file: each is
// refused as a name no file can have (ENOENT, ERROR_INVALID_NAME), and the jar stays.
const NameCase refusedNames[] = {
    {"Colon", "a:b.jar"},  // would name a stream of a.jar... or nothing
    {"Star", "a*.jar"},
    {"Question", "a?.jar"},
    {"Quote", "a\".jar"},
    {"Less", "a<.jar"},
    {"Greater", "a>.jar"},
    {"Bar", "a|.jar"},
    {"Backslash", "a\\b.jar"},
    {"ControlByte", "a\x01.jar"},
    {"TrailingDot", "a.jar."},
    {"TrailingSpace", "a.jar "},
    {"DeviceCon", "CON.jar"},
    {"DeviceNulLower", "nul.jar"},
    {"DeviceCom1", "COM1.x.jar"},
    {"DeviceLptSuperscript", "LPT\xC2\xB9.jar"},
    {"DotDot", ".."},
};
class WindowsRefusedNames : public testing::TestWithParam<NameCase> {};
TEST_P(WindowsRefusedNames, RenameRefusesAndKeepsTheJar) {
  ScratchDir dir;
  writeFile(dir / "a.jar", "jar");
  SystemFolder folder(dir.path());
  for (bool replacing : {false, true}) {
    SystemCall call = replacing ? folder.renameReplacing("a.jar", GetParam().name)
                                : folder.renameNoReplace("a.jar", GetParam().name);
    EXPECT_EQ(call.errnum, ENOENT) << replacing;
    EXPECT_EQ(call.native, static_cast<uint32_t>(ERROR_INVALID_NAME)) << replacing;
  }
  EXPECT_EQ(listed(folder), std::vector<std::string>{"a.jar"});
  EXPECT_EQ(readFile(dir / "a.jar"), "jar");
}
INSTANTIATE_TEST_SUITE_P(Cases, WindowsRefusedNames, testing::ValuesIn(refusedNames),
                         [](const auto& row) { return std::string(row.param.label); });

// Under Wine a Linux symbolic link opens as the file it points to, and a rename or deletion
// through its handle is that file's. To the folder's calls it is a link of an identity of its own,
// never a second name of its target; each change of it is refused, and its target stays.
struct ShownLinkCase {
  const char* label;
  const char* text;          // the link's text, from mods/z.jar
  std::string folder, name;  // its target: a folder of the scratch folder, a name in it
};
void PrintTo(const ShownLinkCase& row, std::ostream* os) { *os << row.label; }
const ShownLinkCase shownLinkCases[] = {
    {"BesideItsTarget", "M-1.jar", "mods", "M-1.jar"},
    {"ToAJarElsewhere", "../store/M-1.jar", "store", "M-1.jar"},
};
class WineShownLinks : public testing::TestWithParam<ShownLinkCase> {
 protected:
  ScratchDir dir;
  LinuxLinks links;
};
TEST_P(WineShownLinks, AreLinksThatNoCallChanges) {
  const ShownLinkCase& row = GetParam();
  if (unixFileName() == nullptr) GTEST_SKIP() << notUnderWine;
  ASSERT_TRUE(makeFolder(dir / "mods") && makeFolder(dir / "store"));
  const std::string target = dir / (row.folder + "/" + row.name);
  writeFile(target, "jar");
  ASSERT_TRUE(links.make(row.text, dir / "mods/z.jar"));
  SystemFolder folder(dir / "mods");

  auto [listing, err] = folder.list();
  ASSERT_FALSE(err) << err.text;
  const auto at = std::find(listing.names.begin(), listing.names.end(), "z.jar");
  ASSERT_NE(at, listing.names.end());
  const FolderEntry& listed = listing.entries[at - listing.names.begin()];
  const FolderEntry looked = folder.look("z.jar");
  for (const FolderEntry* entry : {&listed, &looked}) {
    EXPECT_EQ(entry->errnum, 0);
    EXPECT_TRUE(entry->isLink);
    EXPECT_FALSE(entry->isRegularFile);
  }
  EXPECT_EQ(listed.identity, looked.identity);
  EXPECT_NE(SystemFolder(dir / row.folder).look(row.name).identity, looked.identity);

  const uint32_t unresolved = ERROR_CANT_RESOLVE_FILENAME;
  EXPECT_EQ(folder.readLink("z.jar").call.native, unresolved);
  EXPECT_EQ(folder.renameNoReplace("z.jar", "n.jar").native, unresolved);
  EXPECT_EQ(folder.renameReplacing("z.jar", "n.jar").native, unresolved);
  EXPECT_EQ(folder.renameReplacing("z.jar", "M-1.jar").native, unresolved);
  EXPECT_EQ(folder.link("z.jar", "n.jar").native, unresolved);
  EXPECT_EQ(folder.unlink("z.jar").native, unresolved);
  EXPECT_EQ(readFile(target), "jar");
  EXPECT_EQ(readFile(dir / "mods/z.jar"), "jar");  // still the link to it
  EXPECT_FALSE(exists(dir / "mods/n.jar"));
}
INSTANTIATE_TEST_SUITE_P(Cases, WineShownLinks, testing::ValuesIn(shownLinkCases),
                         [](const auto& row) { return std::string(row.param.label); });

// A hard link is the file's own second name, with its own final path: two regular entries of one
// identity, as on Linux.
TEST(WindowsFolder, HardLinkIsASecondNameOfTheFile) {
  ScratchDir dir;
  writeFile(dir / "M-1.jar", "jar");
  ASSERT_TRUE(makeHardLink(dir / "M-1.jar", dir / "hard.jar"));
  SystemFolder folder(dir.path());
  const FolderEntry jar = folder.look("M-1.jar"), hard = folder.look("hard.jar");
  EXPECT_TRUE(jar.isRegularFile && hard.isRegularFile);
  EXPECT_EQ(jar.identity, hard.identity);
}

TEST(WindowsFolder, NameNotWtf8IsRefused) {
  ScratchDir dir;
  writeFile(dir / "a.jar", "jar");
  SystemFolder folder(dir.path());
  SystemCall call = folder.renameNoReplace("a.jar", "b\xFF.jar");  // a descriptor's stray byte
  EXPECT_EQ(call.errnum, EILSEQ);
  EXPECT_EQ(call.native, static_cast<uint32_t>(ERROR_NO_UNICODE_TRANSLATION));
  EXPECT_EQ(listed(folder), std::vector<std::string>{"a.jar"});
}

// Windows matches names without regard to letter case: a new name that differs from a taken one
// only in case is taken, and renaming onto it never replaces the jar there.
TEST(WindowsFolder, NameDifferingOnlyInCaseIsTaken) {
  ScratchDir dir;
  writeFile(dir / "Tidy-1.0.jar", "first");
  writeFile(dir / "other.jar", "second");
  SystemFolder folder(dir.path());
  SystemCall call = folder.renameNoReplace("other.jar", "tidy-1.0.JAR");
  EXPECT_EQ(call.errnum, EEXIST);
  EXPECT_EQ(folder.look("tidy-1.0.jar").identity, folder.look("Tidy-1.0.jar").identity);
  EXPECT_EQ(listed(folder), (std::vector<std::string>{"Tidy-1.0.jar", "other.jar"}));
  EXPECT_EQ(readFile(dir / "Tidy-1.0.jar"), "first");
  EXPECT_EQ(readFile(dir / "other.jar"), "second");
}

// A rename that changes only the letter case of a name is a rename of that file onto itself:
// it keeps the file, and the name takes the new case (which Wine, finding the name as the old
// file, does only through a name aside).
TEST(WindowsFolder, CaseOnlyRenameTakesTheNewCase) {
  ScratchDir dir;
  writeFile(dir / "tidy.jar", "only");
  SystemFolder folder(dir.path());
  ASSERT_FALSE(folder.renameReplacing("tidy.jar", "Tidy.jar"));
  EXPECT_EQ(listed(folder), std::vector<std::string>{"Tidy.jar"});
  EXPECT_EQ(readFile(dir / "Tidy.jar"), "only");
}

// Two names of one file (a hard link): a rename of one onto the other never replaces, and
// both names stay, as NTFS answers (Wine's rename(2) does nothing and succeeds there).
TEST(WindowsFolder, RenameOntoAnotherNameOfTheSameFileIsTaken) {
  ScratchDir dir;
  writeFile(dir / "a.jar", "one file");
  ASSERT_TRUE(
      CreateHardLinkW(fsPath(dir / "M-1.jar").c_str(), fsPath(dir / "a.jar").c_str(), nullptr));
  SystemFolder folder(dir.path());
  EXPECT_EQ(folder.look("a.jar").identity, folder.look("M-1.jar").identity);
  EXPECT_EQ(folder.renameNoReplace("a.jar", "M-1.jar").errnum, EEXIST);
  EXPECT_EQ(listed(folder), (std::vector<std::string>{"M-1.jar", "a.jar"}));
  // A name renamed onto itself is no change, whoever holds the file.
  HANDLE held = CreateFileW(fsPath(dir / "a.jar").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            0, nullptr);
  EXPECT_FALSE(folder.renameReplacing("a.jar", "a.jar"));
  CloseHandle(held);
  EXPECT_EQ(folder.renameReplacing("absent.jar", "absent.jar").errnum, ENOENT);
}

TEST(WindowsFolder, RenameReplacingReplacesAndNoReplaceDoesNot) {
  ScratchDir dir;
  writeFile(dir / "new.jar", "new");
  writeFile(dir / "old.jar", "old");
  SystemFolder folder(dir.path());
  const FileIdentity moved = folder.look("new.jar").identity;
  EXPECT_EQ(folder.renameNoReplace("new.jar", "old.jar").errnum, EEXIST);
  EXPECT_EQ(readFile(dir / "old.jar"), "old");
  ASSERT_FALSE(folder.renameReplacing("new.jar", "old.jar"));
  EXPECT_EQ(listed(folder), std::vector<std::string>{"old.jar"});
  EXPECT_EQ(readFile(dir / "old.jar"), "new");
  EXPECT_EQ(folder.look("old.jar").identity, moved);
  EXPECT_EQ(folder.exchange("old.jar", "x.jar").errnum, ENOSYS);  // the rules fall back
}

// A running game holds its jars open without FILE_SHARE_DELETE: the rename and the deletion fail
// with the system's own text for the sharing violation, and the jar stays as it was. Looking at
// it still works: FILE_READ_ATTRIBUTES is no access that share modes check.
TEST(WindowsFolder, JarHeldWithoutSharingIsNeitherRenamedNorRemoved) {
  ScratchDir dir;
  writeFile(dir / "held.jar", "bytes");
  HANDLE held = CreateFileW(fsPath(dir / "held.jar").c_str(), GENERIC_READ, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  SystemFolder folder(dir.path());
  EXPECT_EQ(folder.look("held.jar").errnum, 0);
  for (SystemCall call :
       {folder.renameNoReplace("held.jar", "moved.jar"),
        folder.renameReplacing("held.jar", "moved.jar"), folder.unlink("held.jar")}) {
    EXPECT_EQ(call.errnum, EACCES);
    EXPECT_EQ(call.native, static_cast<uint32_t>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(systemText(call), messageOf(ERROR_SHARING_VIOLATION));
  }
  CloseHandle(held);
  EXPECT_EQ(listed(folder), std::vector<std::string>{"held.jar"});
  EXPECT_EQ(readFile(dir / "held.jar"), "bytes");
}

// The system's text ends where its sentence does: no CR LF inside a log line.
TEST(WindowsFolder, SystemTextHasNoLineEnd) {
  const std::string text = messageOf(ERROR_SHARING_VIOLATION);
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
  EXPECT_EQ(systemText(SystemCall{EEXIST}), "File exists");  // the rules' own, as on Linux
}

// The folder is held without FILE_SHARE_DELETE, so that no program renames it during the run.
TEST(WindowsFolder, FolderCannotBeRenamedWhileOpen) {
  ScratchDir dir;
  makeFolder(dir / "mods");
  {
    SystemFolder folder(dir / "mods");
    EXPECT_FALSE(MoveFileExW(fsPath(dir / "mods").c_str(), fsPath(dir / "moved").c_str(), 0));
  }
  EXPECT_TRUE(MoveFileExW(fsPath(dir / "mods").c_str(), fsPath(dir / "moved").c_str(), 0));
}

TEST(WindowsFolder, MissingFolderAndFolderEntries) {
  ScratchDir dir;
  EXPECT_EQ(SystemFolder(dir / "absent").list().err.text,
            "open " + (dir / "absent") + ": " + messageOf(ERROR_FILE_NOT_FOUND));
  makeFolder(dir / "sub.jar");
  SystemFolder folder(dir.path());
  FolderEntry entry = folder.look("sub.jar");
  EXPECT_TRUE(entry.isFolder);
  EXPECT_FALSE(entry.isRegularFile);
  EXPECT_EQ(folder.unlink("sub.jar").errnum, EISDIR);
  EXPECT_EQ(folder.look("absent.jar").errnum, ENOENT);
  EXPECT_EQ(folder.unlink("absent.jar").errnum, ENOENT);
  EXPECT_EQ(folder.renameNoReplace("absent.jar", "b.jar").errnum, ENOENT);
  JarBuffers buffers;
  auto [archive, err] = folder.openJar("sub.jar", "./mods/sub.jar", entry, buffers);
  EXPECT_EQ(err.text, "read ./mods/sub.jar: Is a directory");
}

// A folder whose path is longer than MAX_PATH (260), given as a plain relative-free path: it is
// opened, listed, read and changed as any other.
TEST(WindowsFolder, FolderPathPastMaxPath) {
  ScratchDir dir;
  std::string path = dir.path();
  while (path.size() <= 300) {
    path += "/" + std::string(60, 'd');
    ASSERT_TRUE(
        CreateDirectoryW((L"\\\\?\\" + fsPath(path).make_preferred().wstring()).c_str(), nullptr))
        << GetLastError();
  }
  JarBuilder jar;
  jar.stored("fabric.mod.json", R"({"id":"m","name":"M","version":"1"})");
  const std::string bytes = readFile(jar.writeTo(dir / "source.jar"));
  HANDLE made =
      CreateFileW((L"\\\\?\\" + fsPath(path + "/m.jar").make_preferred().wstring()).c_str(),
                  GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(made, INVALID_HANDLE_VALUE) << GetLastError();
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(made, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  CloseHandle(made);

  SystemFolder folder(path);
  auto [listing, err] = folder.list();
  ASSERT_FALSE(err) << err.text;
  ASSERT_EQ(listing.names, std::vector<std::string>{"m.jar"});
  JarBuffers buffers;
  auto [archive, openErr] = folder.openJar("m.jar", "./mods/m.jar", listing.entries[0], buffers);
  ASSERT_FALSE(openErr) << openErr.text;
  auto [entry, entryErr] = nextEntry(archive);
  ASSERT_FALSE(entryErr) << entryErr.text;
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(entry->name, "fabric.mod.json");
  (void)closeArchive(archive);  // read only
  ASSERT_FALSE(folder.renameNoReplace("m.jar", "M-1.jar"));
  ASSERT_FALSE(folder.unlink("M-1.jar"));
  EXPECT_TRUE(listed(folder).empty());
}

// The reader compares the file it opens with the one looked at: another file put under the name
// since is refused, and a jar is read through every share mode.
TEST(WindowsFolder, OpenJarRefusesAReplacedFile) {
  ScratchDir dir;
  JarBuilder jar;
  jar.stored("fabric.mod.json", R"({"id":"m","name":"M","version":"1"})");
  jar.writeTo(dir / "m.jar");
  SystemFolder folder(dir.path());
  const FolderEntry looked = folder.look("m.jar");
  // Moved away rather than deleted, so that its file id cannot go to the new file.
  ASSERT_FALSE(folder.renameNoReplace("m.jar", "kept.jar"));
  jar.writeTo(dir / "m.jar");
  JarBuffers buffers;
  auto [archive, err] = folder.openJar("m.jar", "./mods/m.jar", looked, buffers);
  EXPECT_EQ(err.text, "open ./mods/m.jar: file replaced during the run");
  EXPECT_TRUE(folder.sameContents("m.jar", folder.look("m.jar").identity, "m.jar",
                                  folder.look("m.jar").identity));
  EXPECT_TRUE(
      folder.sameContents("m.jar", folder.look("m.jar").identity, "kept.jar", looked.identity));
  EXPECT_FALSE(folder.sameContents("m.jar", looked.identity, "kept.jar", looked.identity));
}

}  // namespace
