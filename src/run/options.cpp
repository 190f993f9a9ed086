// options.cpp - reads the command line by hand, so that every message is the tool's own.
#include "run/options.h"

#include <algorithm>
#include <string>

#include "base/version.h"
#include "os/process.h"

namespace {

// Turns the command line into an Options value, or into the first usage error met, and supplies
// what follows from those options: the thread count, the help and version texts and the change of
// directory. parseOptions walks the arguments once from left to right, with long options, bundles
// of short ones and bare words in separate branches, and returns as soon as one is wrong. The
// error builders return a default Options beside the text, so what was read before the mistake is
// dropped. jobsToRun relies on readJobs refusing 0, which leaves 0 free to mean that no count was
// given.
Result<Options> usageError(std::string_view what, std::string_view argument,
                           std::string_view after = "") {
  std::string text(what);
  text.append(" ").append(argument).append(after);
  return {{}, Error{std::move(text)}};
}

// Reads -j's N: ASCII digits alone (no sign, no space), 1 to maxJobs. Returns false otherwise.
bool readJobs(std::string_view value, unsigned& jobs) {
  if (value.empty()) return false;
  unsigned n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    // n is at most 256 here, so this step cannot wrap: "257" goes 2, 25, 257 and is refused, and
    // "4294967304", which would wrap to 8 in 32 bits, stops at 429.
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n > maxJobs) return false;  // before it can overflow, however many digits follow
  }
  // Leading zeros pass, as "0004" ends at 4, while "0" and "000" end here.
  if (n == 0) return false;
  jobs = n;
  return true;
}

// A null `value` means that no argument was left to take; an empty one gets the same text, as
// there is nothing to quote after "not".
Result<Options> jobsError(std::string_view name, const std::string_view* value) {
  if (value == nullptr || value->empty()) {
    return usageError("option", name, " needs a number from 1 to " + std::to_string(maxJobs));
  }
  return usageError(
      "option", name,
      " needs a number from 1 to " + std::to_string(maxJobs) + ", not " + std::string(*value));
}

}  // namespace

Result<Options> parseOptions(const std::vector<std::string_view>& arguments) {
  Result<Options> result;
  Options& options = result.value;
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string_view argument = arguments[i];
    // Returns the argument after this one, as -C's DIR; null when there is none.
    auto nextArgument = [&]() -> const std::string_view* {
      // Moving i here makes the loop pass over the value, so "-C" "-n" enters a directory named
      // "-n" and sets no dry run.
      return i + 1 < arguments.size() ? &arguments[++i] : nullptr;
    };

    if (argument == "--") {
      // Only options come before it, and nothing may follow: the tool takes no operands.
      if (i + 1 < arguments.size()) return usageError("unexpected argument", arguments[i + 1]);
      return result;
    }
    if (argument.starts_with("--")) {
      // The first "=" splits, so "--directory=d=e" gives DIR "d=e"; without one, substr(0, npos)
      // is the whole argument.
      size_t equals = argument.find('=');
      std::string_view name = argument.substr(0, equals);
      bool hasValue = equals != std::string_view::npos;
      if (name == "--directory") {
        if (hasValue) {
          options.directories.emplace_back(argument.substr(equals + 1));
        } else if (const std::string_view* dir = nextArgument()) {
          options.directories.emplace_back(*dir);
        } else {
          return usageError("option", name, " needs a DIR");
        }
        continue;
      }
      if (name == "--jobs") {
        // A named variable, because `value` may point to it until the error text is built.
        // "--jobs=" gives an empty value here and does not reach for the next argument.
        std::string_view inPlace = hasValue ? argument.substr(equals + 1) : std::string_view();
        const std::string_view* value = hasValue ? &inPlace : nextArgument();
        if (value == nullptr || !readJobs(*value, options.jobs)) return jobsError(name, value);
        continue;
      }
      bool* flag = name == "--help"         ? &options.help
                   : name == "--version"    ? &options.version
                   : name == "--dry-run"    ? &options.dryRun
                   : name == "--keep-going" ? &options.keepGoing
                   : name == "--verbose"    ? &options.verbose
                   : name == "--no-records" ? &options.noRecords
                                            : nullptr;
      // Tested before the value, so that "--bogus=1" is reported as unknown and not as taking no
      // value.
      if (flag == nullptr) return usageError("unknown option", name);
      if (hasValue) return usageError("option", name, " takes no value");
      *flag = true;
      continue;
    }
    // The size is tested first because an empty argument has no character to look at; a lone "-"
    // is refused here too.
    if (argument.size() < 2 || argument[0] != '-')
      return usageError("unexpected argument", argument);
    // Short options may share one argument, as getopt allows: "-nC DIR" and "-nCDIR".
    for (size_t at = 1; at < argument.size(); ++at) {
      char letter = argument[at];
      if (letter == 'h') {
        options.help = true;
      } else if (letter == 'n') {
        options.dryRun = true;
      } else if (letter == 'k') {
        options.keepGoing = true;
      } else if (letter == 'v') {
        options.verbose = true;
      } else if (letter == 'C') {
        if (at + 1 < argument.size()) {
          options.directories.emplace_back(argument.substr(at + 1));
        } else if (const std::string_view* dir = nextArgument()) {
          options.directories.emplace_back(*dir);
        } else {
          return usageError("option", "-C", " needs a DIR");
        }
        // The rest of the argument was DIR, or there was no rest: going on would read the "dir" of
        // "-nCdir" as options.
        break;
      } else if (letter == 'j') {
        std::string_view inPlace = argument.substr(at + 1);
        const std::string_view* value = !inPlace.empty() ? &inPlace : nextArgument();
        if (value == nullptr || !readJobs(*value, options.jobs)) return jobsError("-j", value);
        break;
      } else {
        // Braces make a string of the two characters, so "-nxh" is reported as "-x", without its
        // neighbours.
        return usageError("unknown option", std::string{'-', letter});
      }
    }
  }
  return result;
}

// The limit of 16 is plain text here, so a change to defaultJobsCap has to be made in both places.
std::string helpText() {
  return R"(Usage: modtidy [-n | --dry-run] [-k | --keep-going] [-v | --verbose]
               [--no-records] [-C DIR | --directory DIR] [-j N | --jobs N]
       modtidy -h | --help | --version
Renames every mod jar in ./mods to its mod's name and version, then deletes the
jars of Fabric mods that a newer version of the same mod makes outdated.

  -n, --dry-run        read every jar and log what a run would do, renaming and
                       deleting nothing; failures the folder cannot show in
                       advance (a permission, a full disk) are not predicted
  -k, --keep-going     after a jar that cannot be read or renamed, or a
                       deletion that fails, go on with the next one; that jar
                       keeps its name and nothing is deleted because of it
  -v, --verbose        also log each deletion and a last line of counts
      --no-records     leave the launchers' records of the jars as they are
                       (mods/.index/*.pw.toml, instance.json, minecraftinstance.json)
  -C, --directory DIR  work in DIR, so that DIR/mods is tidied
  -j, --jobs N         how many threads read jars (default: the processors the
                       process may use, at most 16)
  -h, --help           show this help and change nothing
      --version        show the version and change nothing

Each rename and each jar passed over is logged on standard error as a
time-stamped line; deletions only with -v or -n.

Exit status: 0 the run (or the preview) went through, 1 it ended on a fatal
line (the log's last) or, with -k, went past one, 2 the command line was wrong
or DIR cannot be entered.
)";
}

// With 4 usable processors this gives 4, with 64 it gives 16.
unsigned defaultJobs() { return std::min(usableProcessorCount(), defaultJobsCap); }

unsigned jobsToRun(const Options& options) {
  return options.jobs != 0 ? options.jobs : defaultJobs();
}

std::string versionText() { return "modtidy " + std::string(modtidyVersion) + "\n"; }

// Stops at the first failure, with the directories before it already entered; an empty list
// changes nothing and returns no error.
Error enterDirectories(const std::vector<std::string>& directories) {
  for (const std::string& dir : directories) {
    if (Error e = changeDirectory(dir)) return e;
  }
  return {};
}
