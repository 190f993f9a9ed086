// command_line_test.cpp - the tool's options end to end: what each one writes, its exit status,
// and that the folder is left exactly as it was wherever nothing may change.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <functional>
#include <set>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

const std::string tryHelp = "Try 'modtidy --help'.\n";

// Where a row runs the tool: in work/, which holds mods/, or in the folder above it.
enum class RunIn { work, parent };

struct OptionRow {
  const char* label;
  std::vector<std::string> args;
  RunIn where;
  int status;
  std::string out;  // "<help>": the help text, which begins "Usage: modtidy"
  bool logged;      // standard error is time-stamped log lines, else `err` byte for byte
  Lines lines;
  std::string err;
  bool tidies;  // the folder ends tidied; otherwise it must be unchanged
};
void PrintTo(const OptionRow& row, std::ostream* os) { *os << row.label; }

const Lines runLines{"[RENAME MOD] a.jar >> Tidy-1.2.jar", "[RENAME MOD] b.jar >> Tidy-1.10.jar",
                     "[SKIP] notes.txt", "[RENAME MOD] q.jar >> Paths-0.3.jar"};
Lines previewLines() {
  Lines lines = runLines;
  lines.push_back("[REMOVE MOD] Tidy-1.2.jar");
  lines.push_back("dry run: 3 renamed, 1 removed, nothing changed");
  return lines;
}
OptionRow ran(const char* label, std::vector<std::string> args, RunIn where) {
  return {label, std::move(args), where, 0, "", true, runLines, "", true};
}
OptionRow previewed(const char* label, std::vector<std::string> args, RunIn where) {
  return {label, std::move(args), where, 0, "", true, previewLines(), "", false};
}
OptionRow printed(const char* label, std::vector<std::string> args, RunIn where, std::string out) {
  return {label, std::move(args), where, 0, std::move(out), false, {}, "", false};
}
OptionRow refused(const char* label, std::vector<std::string> args, std::string message,
                  bool pointsToHelp = true) {
  std::string err = "modtidy: " + message + "\n" + (pointsToHelp ? tryHelp : "");
  return {label, std::move(args), RunIn::work, 2, "", false, {}, std::move(err), false};
}

const OptionRow optionRows[] = {
    ran("NoArguments", {}, RunIn::work),
    previewed("DryRunShort", {"-n"}, RunIn::work),
    previewed("DryRunLong", {"--dry-run"}, RunIn::work),
    ran("Directory", {"-C", "work"}, RunIn::parent),
    ran("DirectoryJoined", {"-Cwork"}, RunIn::parent),
    ran("DirectoryLong", {"--directory", "work"}, RunIn::parent),
    ran("DirectoryLongEquals", {"--directory=work"}, RunIn::parent),
    ran("DirectoriesInTurn", {"-C", "..", "-C", "work"}, RunIn::work),
    previewed("DryRunInDirectory", {"-n", "-C", "work"}, RunIn::parent),
    previewed("DryRunInDirectoryBundled", {"-nC", "work"}, RunIn::parent),
    ran("JobsOne", {"-j", "1"}, RunIn::work),
    ran("JobsMost", {"--jobs=256"}, RunIn::work),
    previewed("JobsInABundle", {"-nj8", "-C", "work"}, RunIn::parent),
    printed("HelpShort", {"-h"}, RunIn::work, "<help>"),
    printed("HelpLong", {"--help"}, RunIn::work, "<help>"),
    printed("HelpNeedsNoModsFolder", {"--help"}, RunIn::parent, "<help>"),
    printed("HelpBeforeADryRun", {"-h", "-n"}, RunIn::work, "<help>"),
    printed("Version", {"--version"}, RunIn::parent, "modtidy " MODTIDY_VERSION "\n"),
    refused(
        "DirectoryMissing", {"-C", "nowhere"},
        "cannot change to nowhere: " + systemWords("No such file or directory", win32FileNotFound),
        false),
    refused("DirectoryIsAFile", {"-C", "mods/notes.txt"},
            "cannot change to mods/notes.txt: " + systemWords("Not a directory", win32Directory),
            false),
    // A line feed or U+2028 in an argument would forge a line of the tool's own.
    refused("DirectoryWithLineBreaks", {"-C", "no\nwhere\xE2\x80\xA8"},
            "cannot change to no\\x0Awhere\\xE2\\x80\\xA8: " +
                // Windows refuses a line feed in a name before it looks for one.
                systemWords("No such file or directory", win32InvalidName),
            false),
    refused("UnknownWithLineBreaks", {"--bogus\n2026/01/01 00:00:00 [SKIP] \xC2\x85x"},
            "unknown option --bogus\\x0A2026/01/01 00:00:00 [SKIP] \\xC2\\x85x"),
    refused("UnknownLong", {"--bogus"}, "unknown option --bogus"),
    refused("UnknownShort", {"-x"}, "unknown option -x"),
    refused("UnknownInBundle", {"-nx"}, "unknown option -x"),
    refused("AbbreviatedLong", {"--dry"}, "unknown option --dry"),
    refused("BareWord", {"help"}, "unexpected argument help"),
    refused("OtherInstance", {"../other-instance"}, "unexpected argument ../other-instance"),
    refused("DirectoryWithoutDir", {"-C"}, "option -C needs a DIR"),
    refused("DirectoryLongWithoutDir", {"--directory"}, "option --directory needs a DIR"),
    refused("JobsZero", {"-j", "0"}, "option -j needs a number from 1 to 256, not 0"),
    refused("JobsNotANumber", {"--jobs", "8x"},
            "option --jobs needs a number from 1 to 256, not 8x"),
    refused("JobsMissing", {"-j"}, "option -j needs a number from 1 to 256"),
    refused("FlagWithValue", {"--dry-run=yes"}, "option --dry-run takes no value"),
    refused("WrongAfterDryRun", {"-n", "--bogus"}, "unknown option --bogus"),
    refused("WrongAfterHelp", {"--help", "now"}, "unexpected argument now"),
    refused("WordAfterEndOfOptions", {"--", "x"}, "unexpected argument x"),
};

class CommandLine : public testing::TestWithParam<OptionRow> {
 protected:
  // Two versions of a Fabric mod, a Quilt jar and a file that is no jar.
  void SetUp() override {
    ASSERT_TRUE(makeFolder(work));
    ASSERT_TRUE(makeFolder(mods));
    older = fabricJar(mods + "/a.jar", "Tidy", "1.2");
    newer = fabricJar(mods + "/b.jar", "Tidy", "1.10");
    quilt = quiltJar(mods + "/q.jar", "Paths", "0.3");
    writeFile(mods + "/notes.txt", "notes");
  }

  ScratchDir dir;
  std::string work = dir / "work", mods = dir / "work/mods";
  std::string older, newer, quilt;
};

TEST_P(CommandLine, Does) {
  const OptionRow& row = GetParam();
  Files before = folderContents(mods);
  ToolRun result = runTool(row.where == RunIn::work ? work : dir.path(), {}, row.args);
  EXPECT_EQ(result.status, row.status) << result.err;
  if (row.out == "<help>") {
    EXPECT_EQ(result.out.rfind("Usage: modtidy", 0), 0u) << result.out;
  } else {
    EXPECT_EQ(result.out, row.out);
  }
  if (row.logged) {
    EXPECT_TRUE(result.stampsOk) << result.err;
    EXPECT_EQ(result.lines, row.lines);
  } else {
    EXPECT_EQ(result.err, row.err);
  }
  if (row.tidies) {
    EXPECT_EQ(folderContents(mods),
              (Files{{"Tidy-1.10.jar", newer}, {"Paths-0.3.jar", quilt}, {"notes.txt", "notes"}}));
  } else {
    EXPECT_EQ(folderContents(mods), before);
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, CommandLine, testing::ValuesIn(optionRows),
                         [](const auto& row) { return std::string(row.param.label); });

// The preview against the run it predicts: both on copies of one folder.
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// Returns the option names (-x, --xyz) that `text` holds: each "-" or "--" and a letter that
// begins a word (after a space, a line feed, "[", "|", "(" or ",").
std::set<std::string> optionNames(const std::string& text) {
  std::set<std::string> names;
  for (size_t at = 0; at < text.size(); ++at) {
    bool wordStart = at == 0 || std::string_view(" \n[|(,").find(text[at - 1]) != std::string::npos;
    if (!wordStart || text[at] != '-') continue;
    size_t letter = text.compare(at, 2, "--") == 0 ? at + 2 : at + 1;
    if (letter >= text.size() || !isLetter(text[letter])) continue;
    size_t end = letter;
    while (end < text.size() && (isLetter(text[end]) || text[end] == '-')) ++end;
    names.insert(text.substr(at, end - at));
    at = end;
  }
  return names;
}

// Returns the exit statuses that `text` describes: each lone digit that begins a line or
// follows a ":" or ",".
std::set<std::string> statuses(const std::string& text) {
  std::set<std::string> found;
  for (size_t at = 0; at + 1 < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9' ||
        std::isspace(static_cast<unsigned char>(text[at + 1])) == 0) {
      continue;
    }
    size_t before = at;
    while (before > 0 && text[before - 1] == ' ') --before;
    if (before == 0 || std::string_view(":,\n").find(text[before - 1]) != std::string::npos) {
      found.insert(text.substr(at, 1));
    }
  }
  return found;
}

// Returns the section NAME of a man page's source as text: "\-" read as "-", font changes
// ("\fB") and each line's macro name (".TP", ".B") dropped.
std::string manSection(const std::string& page, const std::string& name) {
  size_t start = page.find(".SH " + name + "\n");
  if (start == std::string::npos) return "";
  size_t end = page.find("\n.SH ", start + 1);
  std::string source = page.substr(start, end - start), text;
  for (size_t at = 0; at < source.size(); ++at) {
    bool lineStart = at == 0 || source[at - 1] == '\n';
    if (lineStart && source[at] == '.') {
      while (at + 1 < source.size() && isLetter(source[at + 1])) ++at;
      if (at + 1 < source.size() && source[at + 1] == ' ') ++at;
      continue;
    }
    if (source[at] == '\\' && at + 1 < source.size()) {
      if (source[at + 1] == '-') text += '-';
      at += source[at + 1] == 'f' ? 2 : 1;
      continue;
    }
    text += source[at];
  }
  return text;
}

TEST(HelpAndManPage, NameTheSameOptionsAndStatuses) {
  ScratchDir work;
  ToolRun help = runTool(work.path(), {}, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::string page = readFile(MODTIDY_MAN_PAGE);
  std::string synopsis = manSection(page, "SYNOPSIS"), options = manSection(page, "OPTIONS"),
              exitStatus = manSection(page, "EXIT STATUS");
  const std::set<std::string> expected{"-n",        "--dry-run",    "-k",     "--keep-going", "-v",
                                       "--verbose", "--no-records", "-C",     "--directory",  "-j",
                                       "--jobs",    "-h",           "--help", "--version"};
  EXPECT_EQ(optionNames(help.out), expected) << help.out;
  EXPECT_EQ(optionNames(synopsis), expected) << synopsis;
  EXPECT_EQ(optionNames(options), expected) << options;

  size_t helpStatuses = help.out.find("Exit status:");
  ASSERT_NE(helpStatuses, std::string::npos) << help.out;
  EXPECT_EQ(statuses(help.out.substr(helpStatuses)), (std::set<std::string>{"0", "1", "2"}));
  EXPECT_EQ(statuses(exitStatus), (std::set<std::string>{"0", "1", "2"})) << exitStatus;
  EXPECT_NE(page.find("\"modtidy " MODTIDY_VERSION "\""), std::string::npos);
}

}  // namespace
