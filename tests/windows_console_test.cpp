// windows_console_test.cpp - what only the Windows build does about its process: -C with Windows
// paths, the log as UTF-8 bytes to a file, "Press Enter" after a run in a console of its own
// (a double click), and none when standard error is redirected; the double click's preview and
// its hints.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "mod_jars.h"
#include "testing/child_process_windows.h"
#include "text/wtf8.h"
#include "tool_run.h"

namespace {

const std::string pressEnter = "Press Enter to close this window.";

// `path` with every "/" a "\", as Windows writes a path.
std::string backslashed(std::string path) {
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// A folder `work` under the scratch folder whose mods/ holds one Fabric jar, a.jar.
std::string makeWork(const ScratchDir& dir, const std::string& work) {
  const std::string path = dir / work;
  EXPECT_TRUE(makeFolder(path)) << path;
  EXPECT_TRUE(makeFolder(path + "/mods")) << path;
  fabricJar(path + "/mods/a.jar", "Tidy", "1.2");
  return path;
}

struct DirectoryRow {
  const char* label;
  std::string work;  // the folder under the scratch folder that holds mods/
  // -C's DIR, made of the scratch folder's path (forward slashes) and `work`.
  std::string (*dir)(const std::string& scratch, const std::string& work);
  bool runInScratch;  // the tool starts in the scratch folder, else at the root of C:
};
void PrintTo(const DirectoryRow& row, std::ostream* os) { *os << row.label; }

const DirectoryRow directoryRows[] = {
    {"Backslashes", "work",
     [](const std::string& s, const std::string& w) { return backslashed(s + "/" + w); }, false},
    {"ForwardSlashes", "work",
     [](const std::string& s, const std::string& w) { return s + "/" + w; }, false},
    {"RelativeWithBackslash", "work",
     [](const std::string&, const std::string& w) { return w + "\\"; }, true},
    {"DotDotAndMixedSlashes", "work",
     [](const std::string&, const std::string& w) { return ".\\" + w + "/../" + w; }, true},
    {"NonAsciiName", "M\xC3\xBCll \xE4\xB8\xAD",  // U+00FC, U+4E2D: UTF-16 on the command line
     [](const std::string& s, const std::string& w) { return backslashed(s + "/" + w); }, false},
};
class WindowsDirectory : public testing::TestWithParam<DirectoryRow> {};
TEST_P(WindowsDirectory, EntersTheFolderAndTidiesItsMods) {
  const DirectoryRow& row = GetParam();
  ScratchDir dir;
  const std::string work = makeWork(dir, row.work);
  const std::string start = row.runInScratch ? dir.path() : "C:/";
  ToolRun run = runTool(start, {}, {"-C", row.dir(dir.path(), row.work)});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines, std::vector<std::string>{"[RENAME MOD] a.jar >> Tidy-1.2.jar"}) << run.err;
  EXPECT_TRUE(std::filesystem::exists(fsPath(work + "/mods/Tidy-1.2.jar")));
}
INSTANTIATE_TEST_SUITE_P(Rows, WindowsDirectory, testing::ValuesIn(directoryRows),
                         [](const auto& row) { return std::string(row.param.label); });

// A folder whose full path is longer than MAX_PATH (260) is entered all the same.
TEST(WindowsDirectory, FolderPathOverMaxPath) {
  ScratchDir dir;
  std::wstring path = L"\\\\?\\" + fsPath(backslashed(dir.path())).wstring();
  while (path.size() < 300) {
    path += L"\\" + std::wstring(40, L'd');
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
  }
  const std::string work =
      wtf8FromUtf16(path.substr(4));  // without the prefix, as a player types it
  ASSERT_TRUE(CreateDirectoryW((path + L"\\mods").c_str(), nullptr)) << GetLastError();
  fabricJar(wtf8FromUtf16(path) + "\\mods\\a.jar", "Tidy", "1.2");
  ToolRun run = runTool(dir.path(), {}, {"-C", work});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines, std::vector<std::string>{"[RENAME MOD] a.jar >> Tidy-1.2.jar"}) << run.err;
  EXPECT_NE(GetFileAttributesW((path + L"\\mods\\Tidy-1.2.jar").c_str()), INVALID_FILE_ATTRIBUTES);
}

// A folder that cannot be entered is the usage error's status, with the system's own text.
TEST(WindowsDirectory, MissingFolderIsStatusTwo) {
  ScratchDir dir;
  ToolRun run = runTool(dir.path(), {}, {"-C", "no\\such"});
  EXPECT_EQ(run.status, 2);
  EXPECT_TRUE(run.err.starts_with("modtidy: cannot change to no\\such: ")) << run.err;
  EXPECT_TRUE(run.err.ends_with("\n") && run.err.find('\r') == std::string::npos) << run.err;
}

// Standard error to a file gets the log's UTF-8 bytes as they are, never text of a code page,
// and lines end in "\n" alone, as on Linux.
TEST(WindowsLog, FileGetsUtf8BytesAndLineFeeds) {
  ScratchDir dir;
  const std::string work = makeWork(dir, "work");
  fabricJar(work + "/mods/\xC3\xA9\xE4\xB8\xAD.jar", "Caf\xC3\xA9", "2");  // U+00E9 U+4E2D
  ToolRun run = runTool(work);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.lines, (std::vector<std::string>{"[RENAME MOD] a.jar >> Tidy-1.2.jar",
                                                 "[RENAME MOD] \xC3\xA9\xE4\xB8\xAD.jar >> "
                                                 "Caf&#233-2.jar"}))
      << run.err;
  EXPECT_EQ(run.err.find('\r'), std::string::npos);
}

// Starts the tool in `workDir` as a double click would, with a console of its own
// (CREATE_NEW_CONSOLE), but with standard error sent to the file `errPath` and standard input
// from NUL; returns its exit status, or -1.
int runWithOwnConsole(const std::string& workDir, const std::string& errPath) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  HANDLE err = CreateFileW(fsPath(errPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                           CREATE_ALWAYS, 0, nullptr);
  const std::wstring binary = std::filesystem::absolute(MODTIDY_BINARY).wstring();
  int status = -1;
  if (const ChildProcess process({.binary = binary,
                                  .commandLine = L"\"" + binary + L"\"",
                                  .standardHandles = true,
                                  .in = in,
                                  .out = err,
                                  .err = err,
                                  .flags = CREATE_NEW_CONSOLE,
                                  .workDir = fsPath(workDir)});
      process.started()) {
    // A tool that waited for Enter would never end: 60 s is far more than a run of one jar.
    if (process.wait(60'000)) {
      status = static_cast<int>(process.exitCode());
    } else {
      process.terminate(99);
      ADD_FAILURE() << "the tool waited";
    }
  }
  CloseHandle(in);
  CloseHandle(err);
  return status;
}

// With standard error redirected the log is read elsewhere: no "Press Enter", even in a console
// of the process's own, and the run ends by itself.
TEST(WindowsConsole, NoPauseWhenStandardErrorIsRedirected) {
  ScratchDir dir;
  const std::string work = makeWork(dir, "work");
  ToolRun run = runTool(work);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find(pressEnter), std::string::npos) << run.err;

  const std::string errPath = dir / "err";
  const std::string other = makeWork(dir, "other");
  fabricJar(other + "/mods/b.jar", "Other", "3");
  EXPECT_EQ(runWithOwnConsole(other, errPath), 0);
  const std::string err = readFile(errPath);
  EXPECT_NE(err.find("[RENAME MOD] b.jar >> Other-3.jar"), std::string::npos) << err;
  EXPECT_EQ(err.find(pressEnter), std::string::npos) << err;
}

// Whether the console this process is attached to has a window that is shown: Wine without a
// display gives a console no such window, and the tool then takes it for a Unix terminal's.
bool consoleWindowShown() {
  const HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return false;
  using IsWindowVisibleCall = BOOL(WINAPI*)(HWND);
  const auto isWindowVisible = reinterpret_cast<IsWindowVisibleCall>(
      reinterpret_cast<void (*)()>(GetProcAddress(user32, "IsWindowVisible")));
  return isWindowVisible != nullptr && isWindowVisible(GetConsoleWindow());
}

bool underWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The text of the console this process is attached to, its lines joined by "\n".
std::string consoleText() {
  HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (out == INVALID_HANDLE_VALUE) return {};
  CONSOLE_SCREEN_BUFFER_INFO info{};
  std::wstring text;
  if (GetConsoleScreenBufferInfo(out, &info)) {
    std::wstring line(static_cast<size_t>(info.dwSize.X), L' ');
    for (SHORT y = 0; y <= info.dwCursorPosition.Y; ++y) {
      DWORD got = 0;
      ReadConsoleOutputCharacterW(out, line.data(), static_cast<DWORD>(line.size()), COORD{0, y},
                                  &got);
      text.append(line, 0, got);
    }
  }
  CloseHandle(out);
  return wtf8FromUtf16(text);
}

// Presses Enter in the console this process is attached to.
void pressEnterKey() {
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  INPUT_RECORD keys[2]{};
  for (int i = 0; i < 2; ++i) {
    keys[i].EventType = KEY_EVENT;
    keys[i].Event.KeyEvent.bKeyDown = i == 0;
    keys[i].Event.KeyEvent.wRepeatCount = 1;
    keys[i].Event.KeyEvent.wVirtualKeyCode = VK_RETURN;
    keys[i].Event.KeyEvent.uChar.UnicodeChar = L'\r';
  }
  DWORD written = 0;
  WriteConsoleInputW(in, keys, 2, &written);
  CloseHandle(in);
}

struct DoubleClickRow {
  const char* label;
  bool withMods;    // the folder holds mods/, with one jar
  bool damagedJar;  // and a jar that ends the run on its fatal line
  int status;
};
void PrintTo(const DoubleClickRow& row, std::ostream* os) { *os << row.label; }
const DoubleClickRow doubleClickRows[] = {
    {"Tidied", true, false, 0},
    {"NoModsFolder", false, false, 1},  // main's return
    {"FatalLine", true, true, 1},       // the fatal line ends the process where it is written
};

// Started as a double click starts it, in a console of its own that only it uses, the tool
// asks for Enter after its log and waits for it, whichever way the run ends; where that console
// has no window that is shown (Wine without a display) it ends by itself.
class DoubleClick : public testing::TestWithParam<DoubleClickRow> {};
TEST_P(DoubleClick, WaitsForEnterInAConsoleOfItsOwn) {
  const DoubleClickRow& row = GetParam();
  ScratchDir dir;
  const std::string work = row.withMods ? makeWork(dir, "work") : dir.path();
  if (row.damagedJar) writeFile(work + "/mods/broken.jar", "not a zip");
  // Whether a console made here gets a window that is shown, as the tool's will. Attached to
  // consoles of their own meanwhile; this process's standard handles stay what they were.
  FreeConsole();
  const bool shown = AllocConsole() && consoleWindowShown();
  FreeConsole();
  const std::wstring binary = std::filesystem::absolute(MODTIDY_BINARY).wstring();
  const ChildProcess process({.binary = binary,
                              .commandLine = L"\"" + binary + L"\"",
                              .flags = CREATE_NEW_CONSOLE,
                              .workDir = fsPath(work)});
  ASSERT_TRUE(process.started()) << process.startError();
  // Not attached until the run is long over: a second process on its console while the tool
  // starts would make the console not its own. A run of two jars takes far less than 3 s.
  bool asked = false;
  std::string text;
  if (!process.wait(3000) && AttachConsole(process.id())) {
    bool answered = false;
    for (int tries = 0; tries < 100 && !asked; ++tries) {
      text = consoleText();
      // A run that changes the folder asks first, after its preview.
      if (!answered && text.find("Press Enter to tidy this folder") != std::string::npos) {
        pressEnterKey();
        answered = true;
      }
      asked = text.find(pressEnter) != std::string::npos;
      if (!asked) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  if (asked) {
    // Asked, and still waiting a while after.
    EXPECT_FALSE(process.wait(500));
    pressEnterKey();
  }
  const bool ended = process.wait(10'000);
  if (!ended) process.terminate(99);
  const DWORD code = process.exitCode();
  FreeConsole();
  AttachConsole(ATTACH_PARENT_PROCESS);
  EXPECT_TRUE(ended);
  EXPECT_EQ(static_cast<int>(code), row.status) << text;
  if (underWine() && !shown) {
    EXPECT_FALSE(asked) << text;
  } else {
    EXPECT_TRUE(asked) << text;
    // The log went to the same console, its names as UTF-16.
    if (row.withMods && !row.damagedJar) {
      EXPECT_NE(text.find("[RENAME MOD] a.jar >> Tidy-1.2.jar"), std::string::npos) << text;
    }
  }
}
INSTANTIATE_TEST_SUITE_P(Rows, DoubleClick, testing::ValuesIn(doubleClickRows),
                         [](const auto& row) { return std::string(row.param.label); });

// A console started for the tool as a double click starts it, which this process attaches to
// once the tool waits for an answer.
class DoubleClickedTool {
 public:
  explicit DoubleClickedTool(const std::string& work) {
    // The variable makes a console without a window a double click's: Wine without a display
    // makes none.
    SetEnvironmentVariableW(L"MODTIDY_TEST_WINE_DOUBLE_CLICK", L"1");
    FreeConsole();
    const std::wstring binary = std::filesystem::absolute(MODTIDY_BINARY).wstring();
    // Wine without a display makes a working console only without a window (CREATE_NO_WINDOW),
    // and gives its handles only to standard handles that are none.
    process_.emplace(
        ChildStart{.binary = binary,
                   .commandLine = L"\"" + binary + L"\"",
                   .standardHandles = underWine(),
                   .flags = static_cast<DWORD>(underWine() ? CREATE_NO_WINDOW : CREATE_NEW_CONSOLE),
                   .workDir = fsPath(work)});
    SetEnvironmentVariableW(L"MODTIDY_TEST_WINE_DOUBLE_CLICK", nullptr);
    EXPECT_TRUE(process_->started()) << process_->startError();
    // Not attached until the tool is long past its start: a second process on its console then
    // would make the console not its own.
    attached_ = process_->started() && !process_->wait(3000) && AttachConsole(process_->id());
    EXPECT_TRUE(attached_) << "the tool did not wait";
  }
  ~DoubleClickedTool() {
    if (!process_->wait(0)) process_->terminate(99);
    process_.reset();
    FreeConsole();
    AttachConsole(ATTACH_PARENT_PROCESS);
  }
  DoubleClickedTool(const DoubleClickedTool&) = delete;
  DoubleClickedTool& operator=(const DoubleClickedTool&) = delete;

  // Waits until the console shows `question` after everything seen so far, with the tool still
  // waiting a while after; returns the console's text since the last question.
  std::string waitsAt(const std::string& question) {
    std::string text;
    for (int tries = 0; attached_ && tries < 100; ++tries) {
      text = consoleText();
      const size_t at = text.find(question, seen_);
      if (at != std::string::npos) {
        EXPECT_FALSE(process_->wait(300));
        std::string since = text.substr(seen_, at + question.size() - seen_);
        seen_ = at + question.size();
        return since;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no \"" << question << "\" in:\n" << text;
    return {};
  }
  void pressEnter() { pressEnterKey(); }
  // The exit status once the tool ends, or -1.
  int status() {
    if (!process_->wait(10'000)) return -1;
    return static_cast<int>(process_->exitCode());
  }

 private:
  std::optional<ChildProcess> process_;
  bool attached_ = false;
  size_t seen_ = 0;
};

// Whether the console's text holds `line`: its rows are joined, each padded with spaces.
bool shows(const std::string& text, const std::string& line) {
  return text.find(line) != std::string::npos;
}

const std::string askToTidy =
    "Press Enter to tidy this folder, or close this window to leave it as it is.";

// A double click shows the preview and its counts, and tidies only once Enter is pressed, with
// -v's lines: no jar goes unnamed.
TEST(DoubleClickPreview, ShowsThePreviewAndTidiesOnEnter) {
  ScratchDir dir;
  const std::string work = makeWork(dir, "work");  // a.jar: Tidy 1.2
  const std::string newer = fabricJar(work + "/mods/b.jar", "Tidy", "1.10");
  DoubleClickedTool tool(work);
  const std::string preview = tool.waitsAt(askToTidy);
  EXPECT_TRUE(shows(preview, "[RENAME MOD] a.jar >> Tidy-1.2.jar")) << preview;
  EXPECT_TRUE(shows(preview, "[REMOVE MOD] Tidy-1.2.jar")) << preview;
  EXPECT_TRUE(shows(preview, "dry run: 2 renamed, 1 removed, nothing changed")) << preview;
  EXPECT_EQ(folderContents(work + "/mods").size(), 2u);  // nothing changed yet
  tool.pressEnter();
  const std::string run = tool.waitsAt(pressEnter);
  EXPECT_TRUE(shows(run, "[RENAME MOD] b.jar >> Tidy-1.10.jar")) << run;
  EXPECT_TRUE(shows(run, "[REMOVE MOD] Tidy-1.2.jar")) << run;
  EXPECT_TRUE(shows(run, "2 renamed, 1 removed")) << run;
  EXPECT_FALSE(shows(run, "dry run")) << run;
  EXPECT_EQ(folderContents(work + "/mods"),
            (std::map<std::string, std::string>{{"Tidy-1.10.jar", newer}}));
  tool.pressEnter();
  EXPECT_EQ(tool.status(), 0);
}

// When the preview changes nothing, the window says so and only waits to be closed.
TEST(DoubleClickPreview, NothingToChangeOnlyWaitsToClose) {
  ScratchDir dir;
  const std::string work = makeWork(dir, "work");
  ASSERT_TRUE(
      MoveFileW(fsPath(work + "/mods/a.jar").c_str(), fsPath(work + "/mods/Tidy-1.2.jar").c_str()));
  DoubleClickedTool tool(work);
  const std::string text = tool.waitsAt(pressEnter);
  EXPECT_TRUE(shows(text, "dry run: 0 renamed, 0 removed, nothing changed")) << text;
  EXPECT_TRUE(shows(text, "Tidying would change nothing in this folder.")) << text;
  EXPECT_FALSE(shows(text, askToTidy)) << text;
  tool.pressEnter();
  EXPECT_EQ(tool.status(), 0);
}

// A hint that would name a command speaks of the exe instead: a double click has no command
// line to type it into.
struct ExeHintRow {
  const char* label;
  std::vector<std::string> folders;  // made in the folder the exe starts in
};
void PrintTo(const ExeHintRow& row, std::ostream* os) { *os << row.label; }
const ExeHintRow exeHintRows[] = {
    {"PrismInstanceFolder", {".minecraft", ".minecraft/mods"}},
    {"ModsFolderItself", {"mods"}},  // the exe is started in mods/, beside its jars
};
class DoubleClickHint : public testing::TestWithParam<ExeHintRow> {};
TEST_P(DoubleClickHint, SpeaksOfTheExe) {
  ScratchDir dir;
  std::string start = dir.path();
  for (const std::string& folder : GetParam().folders) {
    ASSERT_TRUE(makeFolder(dir / folder));
    start = dir / folder;
  }
  if (start.ends_with("mods") && !start.ends_with(".minecraft/mods")) {
    fabricJar(start + "/a.jar", "Tidy", "1.2");
  } else {
    start = dir.path();
  }
  DoubleClickedTool tool(start);
  const std::string text = tool.waitsAt(pressEnter);
  EXPECT_TRUE(shows(text, "[READ DIR] open ./mods: ")) << text;
  EXPECT_TRUE(shows(text,
                    "modtidy: move modtidy.exe into the folder that holds mods, and start "
                    "it there"))
      << text;
  EXPECT_FALSE(shows(text, "run 'modtidy")) << text;
  tool.pressEnter();
  EXPECT_EQ(tool.status(), 1);
}
INSTANTIATE_TEST_SUITE_P(Rows, DoubleClickHint, testing::ValuesIn(exeHintRows),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
