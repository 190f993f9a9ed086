// windows_test.cpp - end-to-end runs of the Windows build on what only Windows has: UTF-16 names
// with unpaired surrogates, names that differ only in case, characters and device words Windows
// refuses in a name, a jar held open by another program, a folder path over MAX_PATH, and the
// Linux symbolic links that Wine shows as the files they point to.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <optional>
#include <ostream>
#include <utility>

#include "mod_jars.h"
#include "testing/child_process_windows.h"
#include "testing/test_util_wine.h"
#include "text/wtf8.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

using WindowsRun = ModsFolderTest;

// Returns the system's own text for `code`, as FormatMessageW gives it, in UTF-8, without the
// line end and the final "." that the message table puts after it.
std::string systemText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<LPWSTR>(&buffer),
      0, nullptr);
  std::wstring text(buffer, length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L'.' ||
                           text.back() == L' ')) {
    text.pop_back();
  }
  return wtf8FromUtf16(text);
}

// Two names that differ only in letter case are one name on Windows: the second rename is
// refused as onto a taken name, and no jar is lost.
TEST_F(WindowsRun, NamesDifferingOnlyInCaseAreOneName) {
  std::string upper = fabricJar(at("a.jar"), "Example", "1", "upper");
  std::string lower = fabricJar(at("b.jar"), "example", "1", "lower");
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 2u) << result.err;
  EXPECT_EQ(result.lines[0], "[RENAME MOD] a.jar >> Example-1.jar");
  // The no-replace rename's ERROR_ALREADY_EXISTS, which the rules know as EEXIST, and the jar
  // that holds the name in the other case.
  EXPECT_EQ(result.lines[1],
            "[RENAME MOD] rename ./mods/b.jar ./mods/example-1.jar: File exists as "
            "./mods/Example-1.jar, a name that differs only in letter case");
  EXPECT_EQ(folderContents(mods), (Files{{"Example-1.jar", upper}, {"b.jar", lower}}));
}

// On Windows the version loses the characters a name cannot hold, as the display name does.
struct RefusedCase {
  const char* label;
  std::string name, version;  // as the descriptor's JSON writes them
  std::string newName;
};
void PrintTo(const RefusedCase& row, std::ostream* os) { *os << row.label; }

const RefusedCase refusedCases[] = {
    {"ColonAndStarInVersion", "M", "1:2*3", "M-123.jar"},
    {"EveryRefusedCharacterInVersion", "M", R"(1\\2:3*4?5\"6<7>8|9)", "M-123456789.jar"},
    // MSDN "Naming Files": "NUL.txt" names the device NUL; the word gets a "_".
    {"DeviceWordBeforeTheFirstDot", "NUL.x", "1", "NUL_.x-1.jar"},
    {"DeviceWordAnyCase", "com1.y", "2", "com1_.y-2.jar"},
};

class RefusedCharacters : public WindowsRun, public testing::WithParamInterface<RefusedCase> {};
TEST_P(RefusedCharacters, LeaveTheName) {
  const RefusedCase& row = GetParam();
  std::string jar = fabricJar(at("a.jar"), row.name, row.version);
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, Lines{"[RENAME MOD] a.jar >> " + row.newName});
  // A plain file under that name: not a device, not an alternate data stream.
  EXPECT_EQ(folderContents(mods), (Files{{row.newName, jar}}));
}
INSTANTIATE_TEST_SUITE_P(Cases, RefusedCharacters, testing::ValuesIn(refusedCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Names reach the sort and the log as UTF-8, sorted by its bytes as on Linux: U+FFFD (EF BF BD)
// before U+1F600 (F0 9F 98 80), where the order of UTF-16 units (FFFD, D83D DE00) would put it
// after.
TEST_F(WindowsRun, NamesSortByTheirUtf8Bytes) {
  const std::string replacement = "a\xEF\xBF\xBD.jar";  // a U+FFFD .jar
  const std::string pair = "a\xF0\x9F\x98\x80.jar";     // a U+1F600 .jar
  std::string replacementJar = writeJar(at(replacement), "", "");
  std::string pairJar = fabricJar(at(pair), "Smile", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, (Lines{"Unsupported Loader " + replacement,
                                 "[RENAME MOD] " + pair + " >> Smile-1.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{replacement, replacementJar}, {"Smile-1.jar", pairJar}}));
}

// Windows names are UTF-16 and may hold unpaired surrogates. They reach the log and the sort as
// WTF-8 (U+D800 is ED A0 80, U+DC00 ED B0 80), and each converts back to the same file: an
// unsupported jar stays under its name, a supported one is renamed from it.
TEST_F(WindowsRun, UnpairedSurrogatesInNamesConvertBack) {
  const std::string high = "a\xED\xA0\x80.jar";  // a U+D800 .jar
  const std::string low = "b\xED\xB0\x80.jar";   // b U+DC00 .jar
  {
    const HANDLE probe = CreateFileW(fsPath(at(high)).c_str(), GENERIC_WRITE, 0, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    // NTFS holds any 16-bit units; Wine keeps names in a Unix file system as UTF-8, which has
    // no form for a lone surrogate, and refuses them.
    if (probe == INVALID_HANDLE_VALUE) {
      GTEST_SKIP() << "this file system refuses a name with an unpaired surrogate (error "
                   << GetLastError() << ")";
    }
    CloseHandle(probe);
  }
  std::string highJar = writeJar(at(high), "", "");
  std::string lowJar = fabricJar(at(low), "Low", "1");
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines,
            (Lines{"Unsupported Loader " + high, "[RENAME MOD] " + low + " >> Low-1.jar"}));
  EXPECT_EQ(folderContents(mods), (Files{{high, highJar}, {"Low-1.jar", lowJar}}));
  // The UTF-16 name on disk is the one written: a lone U+D800, not U+FFFD.
  EXPECT_TRUE(std::filesystem::exists(fsPath(dir.path()) / L"mods" / L"a\xD800.jar"));
}

// Another program holding a jar open: a game that is running. It opens it as `share` allows.
class HeldFile {
 public:
  HeldFile(const std::string& path, const char* share) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE childOut = nullptr;
    HANDLE childIn = nullptr;
    if (!CreatePipe(&fromChild_, &childOut, &inherit, 0) ||
        !CreatePipe(&childIn, &toChild_, &inherit, 0)) {
      ADD_FAILURE() << "CreatePipe: error " << GetLastError();
      return;
    }
    SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
    const std::wstring binary = std::filesystem::absolute(MODTIDY_HOLD_FILE).wstring();
    process_.emplace(ChildStart{.binary = binary,
                                .commandLine = L"\"" + binary + L"\" \"" + fsPath(path).wstring() +
                                               L"\" " + utf16FromWtf8(share),
                                .standardHandles = true,
                                .in = childIn,
                                .out = childOut,
                                .err = GetStdHandle(STD_ERROR_HANDLE)});
    CloseHandle(childOut);
    CloseHandle(childIn);
    if (!process_->started()) {
      ADD_FAILURE() << "CreateProcessW " << wtf8FromUtf16(binary) << ": error "
                    << process_->startError();
      return;
    }
    // It writes "held" once the file is open.
    char answer[16] = {};
    DWORD got = 0;
    ReadFile(fromChild_, answer, sizeof answer - 1, &got, nullptr);
    held_ = std::string(answer, got) == "held\n";
    EXPECT_TRUE(held_) << "the holder answered: " << std::string(answer, got);
  }
  ~HeldFile() {
    // Its standard input closes: it closes the file and ends.
    if (toChild_ != nullptr) CloseHandle(toChild_);
    if (process_) process_->wait();
    if (fromChild_ != nullptr) CloseHandle(fromChild_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  bool held() const { return held_; }

 private:
  HANDLE toChild_ = nullptr, fromChild_ = nullptr;
  std::optional<ChildProcess> process_;
  bool held_ = false;
};

// A jar that a running game holds open (shared for reading, never for deletion) cannot be
// renamed or removed: the usual line carries the system's own text for the sharing violation.
struct HeldCase {
  const char* label;
  const char* share;  // "read" or "none"
  const char* tag;    // the line's tag
};
void PrintTo(const HeldCase& row, std::ostream* os) { *os << row.label; }

// What the player reads after the line: the game holds its jars while it runs.
const std::string closeTheGame = "modtidy: close the game and the launcher, then run again";

const HeldCase heldCases[] = {
    {"SharedForReadingIsRenameError", "read", "[RENAME MOD]"},
    // Not even read: the jar cannot be opened.
    {"NotSharedAtAllIsReadError", "none", "[READ ZIP]"},
};

class HeldJar : public WindowsRun, public testing::WithParamInterface<HeldCase> {};
TEST_P(HeldJar, IsLeftWithTheSystemsText) {
  const HeldCase& row = GetParam();
  std::string jar = fabricJar(at("a.jar"), "M", "1");
  ToolRun result;
  {
    HeldFile game(at("a.jar"), row.share);
    ASSERT_TRUE(game.held());
    result = run();
  }
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 1u) << result.err;
  const std::string& line = result.lines[0];
  EXPECT_EQ(line.substr(0, std::string(row.tag).size() + 1), std::string(row.tag) + " ") << line;
  EXPECT_NE(line.find("./mods/a.jar"), std::string::npos) << line;
  EXPECT_NE(line.find(systemText(ERROR_SHARING_VIOLATION)), std::string::npos) << line;
  EXPECT_EQ(result.hints, Lines{closeTheGame});
  EXPECT_EQ(folderContents(mods), (Files{{"a.jar", jar}}));
}
INSTANTIATE_TEST_SUITE_P(Cases, HeldJar, testing::ValuesIn(heldCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The removal pass meets a held outdated jar: [REMOVE MOD] with the system's text; the newer jar
// and the held one both stay.
TEST_F(WindowsRun, HeldOutdatedJarIsRemoveError) {
  std::string older = fabricJar(at("M-1.jar"), "M", "1");
  std::string newer = fabricJar(at("M-2.jar"), "M", "2");
  ToolRun result;
  {
    HeldFile game(at("M-1.jar"), "read");
    ASSERT_TRUE(game.held());
    result = run();
  }
  EXPECT_EQ(result.status, 1);
  ASSERT_FALSE(result.lines.empty()) << result.err;
  const std::string& line = result.lines.back();
  EXPECT_EQ(line.substr(0, 13), "[REMOVE MOD] ") << line;
  EXPECT_NE(line.find("M-1.jar"), std::string::npos) << line;
  EXPECT_NE(line.find(systemText(ERROR_SHARING_VIOLATION)), std::string::npos) << line;
  EXPECT_EQ(result.hints, Lines{closeTheGame});
  EXPECT_EQ(folderContents(mods), (Files{{"M-1.jar", older}, {"M-2.jar", newer}}));
}

// Returns the last name of the path that PATH leads to (GetFinalPathNameByHandleW): under Wine,
// a link's target's.
std::string finalName(const std::string& path) {
  const HANDLE file =
      CreateFileW(fsPath(path).c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return "<error " + std::to_string(GetLastError()) + ">";
  wchar_t final[MAX_PATH * 4];
  const DWORD length = GetFinalPathNameByHandleW(file, final, MAX_PATH * 4, FILE_NAME_NORMALIZED);
  CloseHandle(file);
  std::wstring_view found(final, length < MAX_PATH * 4 ? length : 0);
  return wtf8FromUtf16(found.substr(found.rfind(L'\\') + 1));
}

// A Linux symbolic link under Wine: the Windows build sees no link but the file it points to,
// and whatever it does through the link's name reaches that file. Such a link is read through by
// no call and neither renamed nor removed; `mods/.index` so linked is no record folder. The
// preview foretells the run, and nothing outside the folder changes.
struct LinuxLink {
  std::string path, text;  // path relative to the working folder
  std::string leadsTo;     // the last name of its target's path, before the run and after
};
struct WineLinkCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> jars;   // path, then the mod's version of M
  std::vector<std::pair<std::string, std::string>> files;  // path, then contents
  std::vector<LinuxLink> links;
  int status;
  Lines lines;  // the run's, which the preview gives before its last; see withTexts
  std::string previewLast;
  std::vector<std::pair<std::string, std::string>> renamed;  // what the run renames in mods
};
void PrintTo(const WineLinkCase& row, std::ostream* os) { *os << row.label; }

// Returns LINE with "{unresolved}" and "{not a folder}" replaced by the system's texts that the
// tool gives: ERROR_CANT_RESOLVE_FILENAME's, ERROR_DIRECTORY's.
std::string withTexts(std::string line) {
  for (auto [token, code] : {std::pair<std::string_view, DWORD>{"{unresolved}", 1921},
                             {"{not a folder}", ERROR_DIRECTORY}}) {
    if (size_t at = line.find(token); at != std::string::npos) {
      line.replace(at, token.size(), systemText(code) + ".");
    }
  }
  return line;
}

const WineLinkCase wineLinkCases[] = {
    // Taken for a second name of the jar, the link's name was removed by handle: the jar went.
    {"LinkBesideItsTarget",
     {{"mods/M-1.jar", "1"}},
     {},
     {{"mods/z.jar", "M-1.jar", "M-1.jar"}},
     1,
     {"[RENAME MOD] M-1.jar >> M-1.jar", "[READ ZIP] open ./mods/z.jar: {unresolved}"},
     "dry run: 0 renamed, 0 removed, 1 failed, nothing changed",
     {}},
    // A shared store's jar of an outdated version: renamed, it was moved into mods, then removed.
    {"LinkToAnOutdatedJarElsewhere",
     {{"store/M-1.jar", "1"}, {"mods/b.jar", "2"}},
     {},
     {{"mods/old.jar", "../store/M-1.jar", "M-1.jar"}},
     1,
     {"[RENAME MOD] b.jar >> M-2.jar", "[READ ZIP] open ./mods/old.jar: {unresolved}"},
     "dry run: 1 renamed, 0 removed, 1 failed, nothing changed",
     {{"b.jar", "M-2.jar"}}},
    // Another instance's records: they were rewritten for this folder's jars. Now .index cannot
    // be read, and a record that cannot be read stops the run before the first rename.
    {"IndexLinkedElsewhere",
     {{"mods/a.jar", "1"}},
     {{"store/m.pw.toml", "filename = 'a.jar'\n"}},
     {{"mods/.index", "../store", "store"}},
     1,
     {"[RECORD] ./mods/.index: cannot read: {not a folder}"},
     "",
     {}},
    // A record that is a link: its text was read through it, and the new file took the link's
    // name, the target's text left behind. It is not a regular file, as on Linux.
    {"RecordLinkedElsewhere",
     {{"mods/a.jar", "1"}},
     {{"store/other.json",
       R"({"launcher": {"name": "Pack", "mods": [{"name": "M", "file": "a.jar", "type": "mods"}]}})"}},
     {{"instance.json", "store/other.json", "other.json"}},
     1,
     {"[RECORD] ./instance.json: cannot read: not a regular file"},
     "",
     {}},
    // A link of a temporary file's name is no file a stopped run left: deleted by its name, it
    // was its target that went.
    {"LinkOfATemporaryName",
     {{"mods/a.jar", "1"}},
     {{"store/kept.txt", "kept"}},
     {{".modtidy-00000000000000ff.tmp", "store/kept.txt", "kept.txt"}},
     0,
     {"[RENAME MOD] a.jar >> M-1.jar"},
     "dry run: 1 renamed, 0 removed, nothing changed",
     {{"a.jar", "M-1.jar"}}},
};

class WineLinks : public WindowsRun, public testing::WithParamInterface<WineLinkCase> {
 protected:
  LinuxLinks links;  // made as a player's shell makes them, with ln(1)
};

TEST_P(WineLinks, LoseNothing) {
  const WineLinkCase& row = GetParam();
  if (unixFileName() == nullptr) GTEST_SKIP() << notUnderWine;
  ASSERT_TRUE(makeFolder(dir / "store"));
  for (const auto& [path, version] : row.jars) fabricJar(dir / path, "M", version);
  for (const auto& [path, contents] : row.files) writeFile(dir / path, contents);
  for (const LinuxLink& link : row.links) {
    ASSERT_TRUE(links.make(link.text, dir / link.path)) << link.path;
    ASSERT_EQ(finalName(dir / link.path), link.leadsTo);
  }
  const Files modsBefore = folderContents(mods), storeBefore = folderContents(dir / "store");

  ToolRun preview = runTool(dir.path(), {}, {"-k", "--dry-run"});
  EXPECT_EQ(folderContents(mods), modsBefore);
  ToolRun result = runTool(dir.path(), {}, {"-k"});
  Lines lines;
  for (const std::string& line : row.lines) lines.push_back(withTexts(line));
  EXPECT_EQ(result.status, row.status) << result.err;
  EXPECT_EQ(preview.status, result.status);
  EXPECT_EQ(result.lines, lines) << result.err;
  Lines predicted = lines;
  if (!row.previewLast.empty()) predicted.push_back(row.previewLast);
  EXPECT_EQ(preview.lines, predicted) << preview.err;

  Files modsAfter = modsBefore;
  for (const auto& [from, to] : row.renamed) {
    modsAfter[to] = modsAfter[from];
    modsAfter.erase(from);
  }
  EXPECT_EQ(folderContents(mods), modsAfter);
  EXPECT_EQ(folderContents(dir / "store"), storeBefore);
  for (const LinuxLink& link : row.links) {
    EXPECT_EQ(finalName(dir / link.path), link.leadsTo) << link.path;
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, WineLinks, testing::ValuesIn(wineLinkCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Returns the files of `folder`, a \\?\ path, by name with their bytes: FindFirstFileW takes
// such a path past MAX_PATH, where std::filesystem of mingw does not.
Files longPathContents(const std::string& folder) {
  Files contents;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(fsPath(folder + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "FindFirstFileW " << folder << ": error " << GetLastError();
    return contents;
  }
  do {
    const std::string name = wtf8FromUtf16(found.cFileName);
    if (name == "." || name == "..") continue;
    contents[name] = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                         ? "<dir>"
                         : readFile(folder + "\\" + name);
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return contents;
}

// A mods folder whose path is longer than MAX_PATH (260) is tidied as any other, given by -C.
TEST(WindowsLongPath, FolderBeyondMaxPathIsTidied) {
  ScratchDir dir;
  // \\?\ takes the path as it is, past MAX_PATH, for the test's own calls.
  std::string deep = "\\\\?\\" + dir.path();
  for (char& c : deep) c = c == '/' ? '\\' : c;
  std::string work = deep;
  for (int i = 0; work.size() < 300; ++i) {
    work += "\\folder-of-a-long-path-" + std::to_string(i);
    ASSERT_TRUE(makeFolder(work)) << "error " << GetLastError();
  }
  const std::string mods = work + "\\mods";
  ASSERT_TRUE(makeFolder(mods));
  std::string jar = fabricJar(mods + "\\a.jar", "M", "1");
  // -C takes the path as a player writes it, without \\?\ and with forward slashes.
  std::string given = work.substr(4);
  for (char& c : given) c = c == '\\' ? '/' : c;
  ASSERT_GT(given.size(), size_t{MAX_PATH});
  ToolRun result = runTool(dir.path(), {}, {"-C", given});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(result.stampsOk) << result.err;
  EXPECT_EQ(result.lines, Lines{"[RENAME MOD] a.jar >> M-1.jar"});
  EXPECT_EQ(longPathContents(mods), (Files{{"M-1.jar", jar}}));
  // ScratchDir's removal takes paths within MAX_PATH only.
  std::error_code ignored;
  std::filesystem::remove_all(fsPath(deep + "\\folder-of-a-long-path-0"), ignored);
}

}  // namespace
