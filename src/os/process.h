// process.h - what the run asks of its process on each system: the command line, the working
// folder, standard error, the local time and the end of the process.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// Readies the process for the run, before anything else. Linux: a closed pipe on standard
// error no longer ends it. Windows: the log's time zone, standard output as bytes, and whether
// the process has a console window of its own.
void prepareProcess();

// Returns the arguments after the program's name. Linux: `argv` as it is. Windows: the UTF-16
// command line as WTF-8, `argv` (which the ANSI code page would have spoilt) unused.
std::vector<std::string> commandLineArguments(int argc, char* argv[]);

// Makes `dir` the working folder. Returns "cannot change to DIR: <system text>" on failure.
Error changeDirectory(const std::string& dir);

// Writes `bytes` to standard error whole; a failure is ignored, as nothing is left to report it
// on. Windows: to a console as UTF-16, so that names show right under any code page.
void writeStandardError(std::string_view bytes);

// Returns `second` in the local time zone (TZ where it is set); false when it has none.
bool localTime(time_t second, struct tm& local);

// Returns how many processors the process may run on, at least 1. Linux: the CPUs of its
// affinity mask (taskset, cpusets), else every online one. Windows: those of the process's
// affinity mask while it is in one processor group, else every active processor of all groups.
unsigned usableProcessorCount();

// Returns how many files the process may hold open at once: Linux's RLIMIT_NOFILE (its soft
// limit); on Windows, whose handles have no such small limit, the largest unsigned.
unsigned openFileLimit();

// Whether a double click started the process: on Windows, it owns its console alone (see
// prepareProcess). Never on Linux.
bool startedByDoubleClick();

// Writes `question` and its line feed to standard error and waits for Enter on the console, when
// a double click started the process. Returns whether Enter was pressed: false when no console
// input can give it, and at once when no double click started the process.
bool askForEnter(std::string_view question);

// Whether `errorText`, a failed call's "OPERATION PATH: TEXT", is the system's text for a file
// that another program holds open: Linux's EBUSY and ETXTBSY, Windows' sharing and lock
// violations.
bool heldByAnotherProgram(std::string_view errorText);

// Gives every block of 128 KiB or more a mapping of its own for the rest of the run, returned
// to the system when it is freed. glibc does so by default, but freeing one raises that threshold
// to the block's size (up to 32 MiB) for the rest of the run. Once a large manifest or descriptor
// was given back to make room for the next entry, toml++'s growing parse buffer and its copy of a
// long string were then taken from the heap, whose freed room stays resident, and a 30 MiB
// mods.toml after a 30 MiB manifest peaked 30 MiB over the bound. A threshold that is set stays
// where it is. Windows: nothing to do.
void keepLargeBlocksMapped();

// Returns `status` for main to return, once the run is over. Windows: when the process owns its
// console (a double click started it), waits for Enter first, so that the window stays open.
int endOfRun(int status);

// Ends the process with `status` at once: no clean-up runs. Waits for Enter as endOfRun does.
[[noreturn]] void endProcess(int status);
