// options_test.cpp - what each command line means, and the text of each one that is wrong.
#include "run/options.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>

#include <cerrno>
#include <cstring>
#include <thread>
#endif

#include <algorithm>
#include <vector>

#include "os/process.h"

namespace {

using Dirs = std::vector<std::string>;

// Checks parseOptions against a table of command lines, and the default thread count against the
// processors the system lets the test use. A row holds the arguments with either the options they
// should give or the exact error text, and one parameterized test runs them all. The second half
// hides the platform's affinity calls behind four helpers of the same names on Windows and
// elsewhere: read the mask, list its processors, build a mask from such a list, and run a check
// under it. The last test chains them to narrow the mask and watch the count and the default
// follow.
struct OptionCase {
  const char* label;
  std::vector<std::string_view> arguments;
  bool help, version, dryRun;
  Dirs directories;
  std::string error;  // empty: the arguments are valid
  // These come last and have defaults, so that most rows can stop at the error text. The values
  // are positional: a row that sets jobs has to spell out the three flags before it.
  bool keepGoing = false, verbose = false, noRecords = false;
  unsigned jobs = 0;
};
// GoogleTest finds this by argument-dependent lookup and prints the label for a failing row, in
// place of the bytes of the struct.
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
    // -j takes its N as -C takes its DIR: apart, joined, after "=", at the end of a bundle.
    {"JobsApart", {"-j", "8"}, false, false, false, {}, "", false, false, false, 8},
    {"JobsJoined", {"-j15"}, false, false, false, {}, "", false, false, false, 15},
    {"JobsLong", {"--jobs", "1"}, false, false, false, {}, "", false, false, false, 1},
    {"JobsLongEqualsMost", {"--jobs=256"}, false, false, false, {}, "", false, false, false, 256},
    {"JobsBundled", {"-nj2"}, false, false, true, {}, "", false, false, false, 2},
    {"JobsBundledApart", {"-kj", "3", "-v"}, false, false, false, {}, "", true, true, false, 3},
    {"JobsLeadingZero", {"-j", "0004"}, false, false, false, {}, "", false, false, false, 4},
    {"JobsLastCounts", {"-j2", "--jobs", "5"}, false, false, false, {}, "", false, false, false, 5},
    {"JobsThenDirectory",
     {"-j", "4", "-C", "d"},
     false,
     false,
     false,
     {"d"},
     "",
     false,
     false,
     false,
     4},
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
    {"JobsZero",
     {"-j", "0"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not 0"},
    {"JobsOverTheMost",
     {"-j257"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not 257"},
    {"JobsPastUnsigned",
     {"--jobs=4294967304"},
     false,
     false,
     false,
     {},
     "option --jobs needs a number from 1 to 256, not 4294967304"},
    {"JobsTrailingLetter",
     {"-j", "8x"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not 8x"},
    {"JobsNegative",
     {"-j", "-1"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not -1"},
    {"JobsPlusSign",
     {"--jobs", "+3"},
     false,
     false,
     false,
     {},
     "option --jobs needs a number from 1 to 256, not +3"},
    {"JobsSpace",
     {"-j", " 4"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not  4"},
    {"JobsAnOption",
     {"-j", "-n"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256, not -n"},
    {"JobsEmpty", {"-j", ""}, false, false, false, {}, "option -j needs a number from 1 to 256"},
    {"JobsLongEqualsEmpty",
     {"--jobs="},
     false,
     false,
     false,
     {},
     "option --jobs needs a number from 1 to 256"},
    {"JobsMissing", {"-j"}, false, false, false, {}, "option -j needs a number from 1 to 256"},
    {"JobsMissingInBundle",
     {"-nj"},
     false,
     false,
     false,
     {},
     "option -j needs a number from 1 to 256"},
    {"JobsLongMissing",
     {"--jobs"},
     false,
     false,
     false,
     {},
     "option --jobs needs a number from 1 to 256"},
    // A wrong argument anywhere makes the whole line wrong, a help option before it too.
    {"ErrorAfterHelp", {"-h", "--bogus"}, false, false, false, {}, "unknown option --bogus"},
};

// Adds nothing of its own: the type exists to give TEST_P its parameter and to name the suite.
class ParseOptions : public testing::TestWithParam<OptionCase> {};

// Runs once for each row of optionCases. The error text is compared in full both ways: a valid row
// fails on an unexpected error, and a wrong one fails when it is accepted.
TEST_P(ParseOptions, Reads) {
  const OptionCase& row = GetParam();
  auto [options, err] = parseOptions(row.arguments);
  EXPECT_EQ(err.text, row.error);
  // Beside an error the options are only defaults, so a wrong row's option columns are not
  // compared.
  if (!row.error.empty()) return;
  EXPECT_EQ(options.help, row.help);
  EXPECT_EQ(options.version, row.version);
  EXPECT_EQ(options.dryRun, row.dryRun);
  EXPECT_EQ(options.directories, row.directories);
  EXPECT_EQ(options.keepGoing, row.keepGoing);
  EXPECT_EQ(options.verbose, row.verbose);
  EXPECT_EQ(options.noRecords, row.noRecords);
  EXPECT_EQ(options.jobs, row.jobs);
  // A row without -j has 0 here and should resolve to the default, one with "-j15" to 15.
  EXPECT_EQ(jobsToRun(options), row.jobs != 0 ? row.jobs : defaultJobs());
}

// The label becomes part of the test's name, so labels have to be unique and made of letters and
// digits, or GoogleTest refuses them.
INSTANTIATE_TEST_SUITE_P(Cases, ParseOptions, testing::ValuesIn(optionCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The processor count follows the affinity mask, and the default follows the count up to its
// cap: the first 1, 2 and all of the processors the test may use, where it may use that many.
#ifdef _WIN32
using ProcessorMask = DWORD_PTR;
// A failed call gives 0, a mask without processors, on which the test skips itself.
ProcessorMask usableMask() {
  DWORD_PTR process = 0, system = 0;
  return GetProcessAffinityMask(GetCurrentProcess(), &process, &system) ? process : 0;
}
// Windows' mask is the process's: set for the check, then given back.
template <typename Check>
void withMask(ProcessorMask mask, Check check) {
  // Read before the change, since the mask would otherwise stay narrowed for the later counts and
  // for other tests in this process.
  ProcessorMask before = usableMask();
  // A failed ASSERT returns from this function, so the check does not run under a mask that was
  // not set.
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), mask));
  check();
  ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), before));
}
// Bit N stands for processor N, so a mask of binary 1011 gives 0, 1 and 3, in rising order.
std::vector<int> maskProcessors(ProcessorMask mask) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < static_cast<int>(8 * sizeof mask); ++cpu) {
    if ((mask >> cpu) & 1) cpus.push_back(cpu);
  }
  return cpus;
}
// The reverse of maskProcessors: {0, 1, 3} gives binary 1011.
ProcessorMask maskOf(const std::vector<int>& cpus) {
  ProcessorMask mask = 0;
  // The 1 has the mask's own type because shifting a plain int by 32 or more is undefined.
  for (int cpu : cpus) mask |= ProcessorMask{1} << cpu;
  return mask;
}
#else
using ProcessorMask = cpu_set_t;
ProcessorMask usableMask() {
  cpu_set_t set;
  // The set starts uninitialized, and a failed read below may leave it untouched; clearing it
  // first makes that case an empty set.
  CPU_ZERO(&set);
  (void)sched_getaffinity(0, sizeof set, &set);  // an empty set skips the test
  return set;
}
// Linux's mask is the thread's: the check runs on a thread of its own, which it then ends with.
template <typename Check>
void withMask(const ProcessorMask& mask, Check check) {
  // Joining at once keeps the captured references valid and makes the call wait for the check. The
  // calling thread keeps its wide mask, so nothing has to be restored.
  std::thread([&] {
    // The ASSERT leaves the thread's lambda alone, which skips the check. errno belongs to the
    // thread, so it is read on the one that made the call.
    ASSERT_EQ(sched_setaffinity(0, sizeof mask, &mask), 0) << std::strerror(errno);
    check();
  }).join();
}
// Walks the whole fixed range of cpu_set_t, as the processors allowed may have gaps between their
// numbers.
std::vector<int> maskProcessors(const ProcessorMask& mask) {
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) cpus.push_back(cpu);
  }
  return cpus;
}
ProcessorMask maskOf(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return set;
}
#endif

TEST(UsableProcessorCount, FollowsTheAffinityMask) {
  // Taken once, before any narrowing, so that the later masks are cut from the full list.
  const std::vector<int> usable = maskProcessors(usableMask());
  if (usable.empty()) GTEST_SKIP() << "no affinity mask to read";
  EXPECT_EQ(usableProcessorCount(), usable.size());
  // With 4 usable processors this tries 1, 2 and 4. With one, 2 is passed over below and 1 simply
  // runs twice.
  for (size_t count : {size_t{1}, size_t{2}, usable.size()}) {
    if (count > usable.size()) continue;
    SCOPED_TRACE(count);
    // Takes the first `count` processors by their real numbers: with 2, 3 and 5 usable, a count of
    // 2 gives a mask of 2 and 3, where 0 and 1 might not be allowed.
    withMask(maskOf({usable.begin(), usable.begin() + static_cast<std::ptrdiff_t>(count)}), [&] {
      // The count was already asked for under the full mask, so this also fails if an earlier
      // answer is remembered and returned again.
      EXPECT_EQ(usableProcessorCount(), count);
      // size_t is spelled out because the two arguments differ in type. A count of 2 expects 2,
      // and one of 64 expects the cap, 16.
      EXPECT_EQ(defaultJobs(), std::min<size_t>(count, defaultJobsCap));
      EXPECT_EQ(jobsToRun(Options{}), defaultJobs());
    });
  }
}

}  // namespace
