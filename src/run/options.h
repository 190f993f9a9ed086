// options.h - the command line: its options, the help text and the version.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

struct Options {
  bool help = false;       // -h, --help
  bool version = false;    // --version
  bool dryRun = false;     // -n, --dry-run
  bool keepGoing = false;  // -k, --keep-going
  bool verbose = false;    // -v, --verbose
  bool noRecords = false;  // --no-records
  // -j N, --jobs N: how many threads read jars, 1 to maxJobs; 0 when not given, which
  // jobsToRun() resolves to defaultJobs().
  unsigned jobs = 0;
  // -C DIR, --directory DIR: entered in this order, each relative to the one before.
  std::vector<std::string> directories;
};

// The most threads -j takes, and the most the default gives (-j's text in the help, the README
// and the man page says so).
inline constexpr unsigned maxJobs = 256;
inline constexpr unsigned defaultJobsCap = 16;

// Returns the options that `arguments` (the command line without the program's name) give.
// Returns "unknown option X", "option X needs a DIR", "option X needs a number from 1 to 256"
// (", not VALUE" when one was given), "option X takes no value" or "unexpected argument X" when
// an argument is none of the tool's.
Result<Options> parseOptions(const std::vector<std::string_view>& arguments);

// Returns the processors the process may use, at most defaultJobsCap: the threads a run reads
// jars on without -j.
unsigned defaultJobs();

// Returns the threads the run reads jars on: -j's N, else defaultJobs().
unsigned jobsToRun(const Options& options);

// Returns the text of --help.
std::string helpText();

// Returns the text of --version: "modtidy VERSION\n".
std::string versionText();

// Enters each of `directories` in turn. Returns "cannot change to DIR: <system text>" for the
// first one that cannot be entered.
Error enterDirectories(const std::vector<std::string>& directories);
