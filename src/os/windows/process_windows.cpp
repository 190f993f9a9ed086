// process_windows.cpp - the process on Windows: the UTF-16 command line, SetCurrentDirectoryW,
// standard error as bytes or, on a console, as UTF-16, localtime_s, and the double click's pause.
#include "os/process.h"

// windows.h first, since shellapi.h needs its types.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>

#include "os/windows/folder_handle_windows.h"
#include "os/windows/win32_error.h"
#include "text/time_zone_form.h"
#include "text/utf8.h"
#include "text/wtf8.h"

namespace {

// Set by prepareProcess: a double click started the process (see there).
bool ownsItsConsole = false;

// The system's own text for Win32 error `code`, as UTF-8 (FormatMessageW).
std::string systemText(DWORD code) { return ::systemText(win32Failure(code)); }

// Whether `handle` is a console: GetConsoleMode succeeds only on one.
bool isConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// The bytes of a UTF-8 sequence that a piece of the log ended inside, for the next piece: a
// console is written in UTF-16, which a split sequence would spoil.
std::string heldBytes;

void writeConsole(HANDLE console, std::string_view bytes) {
  heldBytes.append(bytes);
  const size_t whole = wholeSequencesLength(heldBytes);
  // WTF-8 as the names are: a name's unpaired surrogate goes to the console as it is, and
  // bytes that are no UTF-8 at all as U+FFFD.
  const Utf16String text = utf16FromWtf8(std::string_view(heldBytes).substr(0, whole));
  heldBytes.erase(0, whole);
  // Old consoles refuse one write of more than 64 KiB; pieces of 8 Ki units always pass.
  constexpr size_t piece = 8192;
  for (size_t at = 0; at < text.size(); at += piece) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min(piece, text.size() - at));
    if (!WriteConsoleW(console, text.data() + at, count, &written, nullptr)) return;
  }
}

void writeFile(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto count = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written == 0) {
      return;  // nowhere left to report a failing standard error
    }
    bytes.remove_prefix(written);
  }
}

// Whether the console's window is a double click's. Windows gives every console a double click
// makes a window. Wine gives a process run in a Unix terminal a console of its own too, as a
// double click would, but with a window that is never shown; so under Wine (whose ntdll.dll has
// wine_get_version) only a window shown counts. On Windows a console hosted by Windows Terminal
// has no visible window either, and is a double click's all the same.
bool hasDoubleClicksWindow() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  const bool underWine = ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
  // Wine without a display makes no window at all: its tests of the double click ask for the
  // console they made to be taken for a double click's all the same. Never on Windows.
  if (underWine && std::getenv("MODTIDY_TEST_WINE_DOUBLE_CLICK") != nullptr) return true;
  if (GetConsoleWindow() == nullptr) return false;
  if (!underWine) return true;
  const HMODULE user32 = LoadLibraryW(L"user32.dll");
  if (user32 == nullptr) return false;
  using IsWindowVisibleCall = BOOL(WINAPI*)(HWND);
  const auto isWindowVisible = reinterpret_cast<IsWindowVisibleCall>(reinterpret_cast<void (*)()>(
      GetProcAddress(user32, "IsWindowVisible")));  // FARPROC: any function, cast to its own type
  return isWindowVisible != nullptr && isWindowVisible(GetConsoleWindow());
}

// Set with ownsItsConsole, and kept: the hints speak of the exe, not of a command, to the end.
bool doubleClicked = false;

// Waits for Enter on the console; false when standard input is no console or the read fails.
bool readEnter() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (!isConsole(input)) return false;
  // Keys pressed during the run would answer before the log is read.
  (void)FlushConsoleInputBuffer(input);
  wchar_t typed[64];
  DWORD count = 0;
  // Line input: ReadConsoleW returns once Enter is pressed, its line ending in "\r\n".
  while (ReadConsoleW(input, typed, 64, &count, nullptr) && count > 0) {
    if (std::wstring_view(typed, count).find(L'\n') != std::wstring_view::npos) return true;
  }
  return false;
}

// Asks for Enter on the console and waits for it, when the process owns its console: a double
// click's window closes as the process ends, and the player could not read the log.
void pauseForOwnConsole() {
  if (!ownsItsConsole) return;
  ownsItsConsole = false;  // once: endProcess may follow endOfRun's pause
  writeStandardError("Press Enter to close this window.\n");
  (void)readEnter();
}

}  // namespace

void prepareProcess() {
  // MSDN SetErrorMode: SEM_FAILCRITICALERRORS, so that a -C DIR on a drive with no disk in it is
  // an error line, not a dialog box that a run from a script waits on.
  (void)SetErrorMode(SEM_FAILCRITICALERRORS);
  // A TZ that the C runtime misreads would stamp the log in UTC: under Wine the Linux TZ
  // ("Europe/Berlin") reaches the process. Without it, the zone is the one Windows reports.
  const char* zone = std::getenv("TZ");
  if (zone != nullptr && !isRuntimeTimeZone(zone)) (void)_putenv("TZ=");
  _tzset();
  // --help and --version as the same bytes as on Linux, "\n" not made "\r\n".
  (void)_setmode(_fileno(stdout), _O_BINARY);
  // A double click gives the process a console of its own, with a window, which no other
  // process shares (GetConsoleProcessList: this process alone). Started from a terminal, the
  // terminal's shell shares it; with standard error redirected, the log is read elsewhere.
  DWORD processes[2];
  ownsItsConsole = isConsole(GetStdHandle(STD_ERROR_HANDLE)) &&
                   GetConsoleProcessList(processes, 2) == 1 && hasDoubleClicksWindow();
  doubleClicked = ownsItsConsole;
}

bool startedByDoubleClick() { return doubleClicked; }

unsigned openFileLimit() { return std::numeric_limits<unsigned>::max(); }

unsigned usableProcessorCount() {
  // GetProcessAffinityMask gives both masks as zero once the process has threads in more than
  // one processor group; the mask then says nothing of the others, and every active processor
  // of every group is counted.
  DWORD_PTR processMask = 0, systemMask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &processMask, &systemMask) && processMask != 0) {
    return static_cast<unsigned>(std::popcount(static_cast<unsigned long long>(processMask)));
  }
  DWORD active = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  return active > 0 ? static_cast<unsigned>(active) : 1;
}

bool askForEnter(std::string_view question) {
  if (!ownsItsConsole) return false;
  writeStandardError(std::string(question) + "\n");
  return readEnter();
}

bool heldByAnotherProgram(std::string_view errorText) {
  for (DWORD code : {DWORD{ERROR_SHARING_VIOLATION}, DWORD{ERROR_LOCK_VIOLATION}}) {
    if (errorText.ends_with(": " + systemText(code))) return true;
  }
  return false;
}

std::vector<std::string> commandLineArguments(int argc, char* argv[]) {
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
  std::vector<std::string> arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(wtf8FromUtf16(wide[i]));
  LocalFree(wide);
  return arguments;
}

Error changeDirectory(const std::string& dir) {
  const Utf16String wide = utf16FromWtf8(dir);
  // Relative paths and forward slashes are made a full path with backslashes, which is entered
  // as it is where the system takes it, so that the paths made from the working folder are
  // plain ones; a full path of MAX_PATH or more is entered as fullLongPath gives it, with the
  // "\\?\" prefix, which takes it unchanged.
  const DWORD room = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
  if (room == 0) return Error{"cannot change to " + dir + ": " + systemText(GetLastError())};
  Utf16String full(room, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), room, full.data(), nullptr);
  full.resize(length);
  if (SetCurrentDirectoryW(full.c_str())) return {};
  const DWORD code = GetLastError();
  if (full.size() >= MAX_PATH - 1) {
    const WidePath prefixed = fullLongPath(dir);
    if (!prefixed.call && prefixed.path != full && SetCurrentDirectoryW(prefixed.path.c_str())) {
      return {};
    }
  }
  return Error{"cannot change to " + dir + ": " + systemText(code)};
}

void writeStandardError(std::string_view bytes) {
  const HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  if (isConsole(handle)) {
    writeConsole(handle, bytes);
  } else {
    writeFile(handle, bytes);
  }
}

bool localTime(time_t second, struct tm& local) { return localtime_s(&local, &second) == 0; }

int endOfRun(int status) {
  pauseForOwnConsole();
  return status;
}

void endProcess(int status) {
  pauseForOwnConsole();
  _exit(status);
}

void keepLargeBlocksMapped() {}
