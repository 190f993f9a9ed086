// options_test.cpp - what each command line means, and the text of each one that is wrong.
#include "run/options.h"

#include <gtest/gtest.h>

namespace {

using Dirs = std::vector<std::string>;

struct OptionCase {
  const char* label;
  std::vector<std::string_view> arguments;
  bool help, version, dryRun;
  Dirs directories;
  std::string error;  // empty: the arguments are valid
  bool keepGoing = false, verbose = false, noRecords = false;
};
void PrintTo(const OptionCase& row, std::ostream* os) { *os << row.label; }

const OptionCase optionCases[] = {
    {"Nothing", {}, false, false, false, {}, ""},
    {"HelpShort", {"-h"}, true, false, false, {}, ""},
    {"HelpLong", {"--help"}, true, false, false, {}, ""},
    {"Version", {"--version"}, false, true, false, {}, ""},
    {"DryRunShort", {"-n"}, false, false, true, {}, ""},
    {"DryRunLong", {"--dry-run"}, false, false, true, {}, ""},
    {"DirectoryApart", {"-C", "a b"}, false, false, false, {"a b"}, ""},
    {"DirectoryJoined", {"-Cdir"}, false, false, false, {"dir"}, ""},
    {"DirectoryLong", {"--directory", "dir"}, false, false, false, {"dir"}, ""},
    {"DirectoryLongEquals", {"--directory=d=e"}, false, false, false, {"d=e"}, ""},
    {"DirectoryLongEqualsEmpty", {"--directory="}, false, false, false, {""}, ""},
    {"DirectoryLooksLikeAnOption", {"-C", "-n"}, false, false, false, {"-n"}, ""},
    {"DirectoriesInOrder", {"-C", "a", "--directory", "b"}, false, false, false, {"a", "b"}, ""},
    {"Bundled", {"-nh"}, true, false, true, {}, ""},
    {"BundledDirectory", {"-nC", "dir"}, false, false, true, {"dir"}, ""},
    {"BundledDirectoryJoined", {"-nCdir"}, false, false, true, {"dir"}, ""},
    {"EndOfOptions", {"-n", "--"}, false, false, true, {}, ""},
    {"KeepGoingAndVerboseShort", {"-k", "-v"}, false, false, false, {}, "", true, true},
    {"KeepGoingAndVerboseLong",
     {"--keep-going", "--verbose"},
     false,
     false,
     false,
     {},
     "",
     true,
     true},
    {"NoRecords", {"--no-records"}, false, false, false, {}, "", false, false, true},
    {"EveryShortOptionBundled", {"-nkvCdir"}, false, false, true, {"dir"}, "", true, true},
    // Each wrong line names the argument as it was given.
    {"UnknownLong", {"--bogus"}, false, false, false, {}, "unknown option --bogus"},
    {"UnknownLongWithValue", {"--bogus=1"}, false, false, false, {}, "unknown option --bogus"},
    {"AbbreviationIsUnknown", {"--dry"}, false, false, false, {}, "unknown option --dry"},
    {"UnknownShort", {"-x"}, false, false, false, {}, "unknown option -x"},
    {"UnknownInBundle", {"-nxh"}, false, false, false, {}, "unknown option -x"},
    {"VersionHasNoShortForm", {"-V"}, false, false, false, {}, "unknown option -V"},
    {"BareWord", {"help"}, false, false, false, {}, "unexpected argument help"},
    {"FolderAsOperand", {"../other"}, false, false, false, {}, "unexpected argument ../other"},
    {"LoneDash", {"-"}, false, false, false, {}, "unexpected argument -"},
    {"EmptyArgument", {""}, false, false, false, {}, "unexpected argument "},
    {"WordAfterEndOfOptions", {"--", "x"}, false, false, false, {}, "unexpected argument x"},
    {"DirectoryMissing", {"-C"}, false, false, false, {}, "option -C needs a DIR"},
    {"DirectoryMissingInBundle", {"-nC"}, false, false, false, {}, "option -C needs a DIR"},
    {"DirectoryLongMissing",
     {"--directory"},
     false,
     false,
     false,
     {},
     "option --directory needs a DIR"},
    {"FlagWithValue",
     {"--dry-run=yes"},
     false,
     false,
     false,
     {},
     "option --dry-run takes no value"},
    // A wrong argument anywhere makes the whole line wrong, a help option before it too.
    {"ErrorAfterHelp", {"-h", "--bogus"}, false, false, false, {}, "unknown option --bogus"},
};

class ParseOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(ParseOptions, Reads) {
  const OptionCase& row = GetParam();
  auto [options, err] = parseOptions(row.arguments);
  EXPECT_EQ(err.text, row.error);
  if (!row.error.empty()) return;
  EXPECT_EQ(options.help, row.help);
  EXPECT_EQ(options.version, row.version);
  EXPECT_EQ(options.dryRun, row.dryRun);
  EXPECT_EQ(options.directories, row.directories);
  EXPECT_EQ(options.keepGoing, row.keepGoing);
  EXPECT_EQ(options.verbose, row.verbose);
  EXPECT_EQ(options.noRecords, row.noRecords);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseOptions, testing::ValuesIn(optionCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
