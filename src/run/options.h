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
  unsigned jobs = 0;       // -j N, --jobs N: threads that read jars; 0 until resolved (default)
  // -C DIR, --directory DIR: entered in this order, each relative to the one before.
  std::vector<std::string> directories;
};

// Returns the options that `arguments` (the command line without the program's name) give.
// Returns "unknown option X", "option X needs a DIR", "option X takes no value" or
// "unexpected argument X" when an argument is none of the tool's.
Result<Options> parseOptions(const std::vector<std::string_view>& arguments);

// Returns the text of --help.
std::string helpText();

// Returns the text of --version: "modtidy VERSION\n".
std::string versionText();

// Enters each of `directories` in turn. Returns "cannot change to DIR: <system text>" for the
// first one that cannot be entered.
Error enterDirectories(const std::vector<std::string>& directories);
