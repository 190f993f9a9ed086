// changing_folder_test.cpp - the run while another program changes the folder (a download
// finishing, a launcher syncing, a player moving files), and on file systems that lack a rename
// flag or hard links: nothing the run did not put somewhere is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <ostream>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

// Puts a file holding `contents` at mods/NAME as a download does: written aside, then renamed
// there, so it is a new file, not the old one rewritten.
std::string arrives(const std::string& name, const std::string& contents) {
  return "printf '" + contents + "' > mods/.part && mv mods/.part 'mods/" + name + "'";
}

// Puts a file holding `contents` at mods/NAME as a program that deletes it first and writes it
// anew does: the new file is likely to get the inode number the deletion freed.
std::string writtenAgain(const std::string& name, const std::string& contents) {
  return "rm 'mods/" + name + "' && printf '" + contents + "' > 'mods/" + name + "'";
}

// One race: the folder the run starts on, the call before which another program acts, what it
// does, and what the run must end with.
struct RaceCase {
  const char* label;
  std::function<Files(const std::string& mods)> fill;  // returns the jars it wrote, by name
  std::string call, name, action;  // just before the first `call` on `name`, or after (below)
  std::string failing;             // MODTIDY_TEST_FAIL: calls this file system lacks
  int status;
  Lines lines;
  // The folder at the end, from the jars `fill` wrote; "new" is what `arrives` put there.
  std::function<Files(const Files& jars)> after;
  bool actsAfterTheCall = false;  // just after that call returns
};
void PrintTo(const RaceCase& row, std::ostream* os) { *os << row.label; }

Files twoCopies(const std::string& mods) {
  return {{"a", fabricJar(mods + "/a.jar", "D", "1")}, {"b", fabricJar(mods + "/b.jar", "D", "1")}};
}
Files twoVersions(const std::string& mods) {
  return {{"a", fabricJar(mods + "/a.jar", "M", "1")}, {"b", fabricJar(mods + "/b.jar", "M", "2")}};
}

// Of twoCopies: a.jar became D-1.jar, then b.jar's rename onto it was refused; and the file that
// another program put at D-1.jar meanwhile, kept.
const Lines secondCopyRefused = {"[RENAME MOD] a.jar >> D-1.jar",
                                 "[RENAME MOD] rename ./mods/b.jar ./mods/D-1.jar: File exists"};
Files newFileKeptAtD1(const Files& jars) { return {{"D-1.jar", "new"}, {"b.jar", jars.at("b")}}; }

const RaceCase raceCases[] = {
    // a.jar became D-1.jar; a download then put another file there. The second copy of D must
    // not replace that file.
    {"NewFileAtAProducedNameBeforeTheNextRead", twoCopies, "open", "b.jar",
     arrives("D-1.jar", "new"), "", 1, secondCopyRefused, newFileKeptAtD1},
    {"NewFileAtAProducedNameJustBeforeTheExchange", twoCopies, "exchange", "b.jar",
     arrives("D-1.jar", "new"), "", 1, secondCopyRefused, newFileKeptAtD1},
    // The jar itself was replaced just before the exchange: what arrived under D-1.jar is not
    // the jar that was looked at, so both names go back, and the copy there is kept.
    {"JarReplacedJustBeforeTheExchange", twoCopies, "exchange", "b.jar", arrives("b.jar", "new"),
     "", 1, secondCopyRefused,
     [](const Files& jars) {
       return Files{{"D-1.jar", jars.at("a")}, {"b.jar", "new"}};
     }},
    // The jar was replaced once the read had opened it: the file there is not the jar read, so
    // it neither takes that jar's name nor becomes a file that the third copy may replace.
    {"JarReplacedAfterItsRead",
     [](const std::string& mods) {
       Files jars = twoCopies(mods);
       jars["c"] = fabricJar(mods + "/c.jar", "D", "1");
       return jars;
     },
     "open",
     "b.jar",
     arrives("b.jar", "new"),
     "",
     1,
     {"[RENAME MOD] a.jar >> D-1.jar",
      "[RENAME MOD] rename ./mods/b.jar ./mods/D-1.jar: file replaced during the run"},
     [](const Files& jars) {
       return Files{{"D-1.jar", jars.at("a")}, {"b.jar", "new"}, {"c.jar", jars.at("c")}};
     },
     true},
    // A link put under the jar's name after the listing is not followed by the read: a file the
    // listing found regular is opened only as that file.
    {"LinkUnderTheNameBeforeItsRead",
     twoVersions,
     "open",
     "b.jar",
     "rm mods/b.jar && ln -s M-1.jar mods/b.jar",
     "",
     1,
     {"[RENAME MOD] a.jar >> M-1.jar",
      "[READ ZIP] open ./mods/b.jar: file replaced during the run"},
     [](const Files& jars) {
       return Files{{"M-1.jar", jars.at("a")}, {"b.jar", "-> M-1.jar"}};
     }},
    // The displaced copy cannot be deleted: the jar is in place, the copy under the old name.
    {"DisplacedCopyNotDeleted",
     twoCopies,
     "",
     "",
     "",
     "unlink:b.jar=1",
     1,
     {"[RENAME MOD] a.jar >> D-1.jar", "[RENAME MOD] unlink ./mods/b.jar: Operation not permitted"},
     [](const Files& jars) {
       return Files{{"D-1.jar", jars.at("b")}, {"b.jar", jars.at("a")}};
     }},
    // Without RENAME_EXCHANGE the name is checked, then replaced: a file that came before the
    // check is kept all the same, and the jar recorded there is replaced.
    {"NewFileAtAProducedNameWithoutExchange", twoCopies, "open", "b.jar", arrives("D-1.jar", "new"),
     "exchange=22", 1, secondCopyRefused, newFileKeptAtD1},
    {"DuplicateReplacedWithoutExchange",
     twoCopies,
     "",
     "",
     "",
     "exchange=22",
     0,
     {"[RENAME MOD] a.jar >> D-1.jar", "[RENAME MOD] b.jar >> D-1.jar"},
     [](const Files& jars) {
       return Files{{"D-1.jar", jars.at("b")}};
     }},
    // After the exchange another program deleted the displaced copy: the swap back fails, named
    // as the call it makes, and the jar stays in place.
    {"FailedSwapBackIsNamed",
     twoCopies,
     "exchange",
     "b.jar",
     "rm mods/b.jar",
     "",
     1,
     {"[RENAME MOD] a.jar >> D-1.jar",
      "[RENAME MOD] rename ./mods/D-1.jar ./mods/b.jar: No such file or directory"},
     [](const Files& jars) {
       return Files{{"D-1.jar", jars.at("b")}};
     },
     true},
    // The outdated M-1.jar was replaced by another file before the removal pass.
    {"FileReplacedBeforeItsRemoval",
     twoVersions,
     "open",
     "b.jar",
     arrives("M-1.jar", "new"),
     "",
     1,
     {"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar",
      "[REMOVE MOD] remove ./mods/M-1.jar: file replaced during the run"},
     [](const Files& jars) {
       return Files{{"M-1.jar", "new"}, {"M-2.jar", jars.at("b")}};
     }},
    // The same, by a file written anew under the name, which has the deleted file's inode
    // number: only its birth time tells it from the file the run put there.
    {"FileWrittenAgainBeforeItsRemoval",
     twoVersions,
     "open",
     "b.jar",
     writtenAgain("M-1.jar", "new"),
     "",
     1,
     {"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar",
      "[REMOVE MOD] remove ./mods/M-1.jar: file replaced during the run"},
     [](const Files& jars) {
       return Files{{"M-1.jar", "new"}, {"M-2.jar", jars.at("b")}};
     }},
    {"FileWrittenAgainAtAProducedName", twoCopies, "open", "b.jar", writtenAgain("D-1.jar", "new"),
     "", 1, secondCopyRefused, newFileKeptAtD1},
    // A copy downloaded again beside its tidied copy replaces it, unless the tidied copy was
    // itself replaced just before.
    {"NewFileAtTheIdenticalCopyJustBeforeTheExchange",
     [](const std::string& mods) {
       std::string jar = fabricJar(mods + "/a.jar", "d", "1");
       writeFile(mods + "/d-1.jar", jar);  // listed after a.jar
       return Files{{"a", jar}};
     },
     "exchange",
     "a.jar",
     arrives("d-1.jar", "new"),
     "",
     1,
     {"[RENAME MOD] rename ./mods/a.jar ./mods/d-1.jar: File exists"},
     [](const Files& jars) {
       return Files{{"d-1.jar", "new"}, {"a.jar", jars.at("a")}};
     }},
    // Where neither RENAME_NOREPLACE nor hard links work, the name is checked to be free and
    // the jar then renamed plainly.
    {"NeitherNoReplaceNorLinks",
     twoVersions,
     "",
     "",
     "",
     "noreplace=22 link=1",
     0,
     {"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar"},
     [](const Files& jars) {
       return Files{{"M-2.jar", jars.at("b")}};
     }},
    // The call that failed is the one named.
    {"FailedLinkIsNamed",
     twoVersions,
     "",
     "",
     "",
     "noreplace=22 link=5",
     1,
     {"[RENAME MOD] link ./mods/a.jar ./mods/M-1.jar: Input/output error"},
     [](const Files& jars) {
       return Files{{"a.jar", jars.at("a")}, {"b.jar", jars.at("b")}};
     }},
    // A file put under the old name after the hard link took the jar to the new one is kept.
    {"NewFileAtTheOldNameAfterTheLink",
     twoVersions,
     "link",
     "a.jar",
     arrives("a.jar", "new"),
     "noreplace=22",
     0,
     {"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar"},
     [](const Files& jars) {
       return Files{{"a.jar", "new"}, {"M-2.jar", jars.at("b")}};
     },
     true},
};

class FolderChangesDuringTheRun : public testing::TestWithParam<RaceCase> {};

// At each of comparedJobs, on a folder of its own: the lines, status and folder of the row are
// those of -j 1, which every -j must give, but for another program acting as a jar is opened.
TEST_P(FolderChangesDuringTheRun, NothingIsLost) {
  const RaceCase& row = GetParam();
  if (onWindows) GTEST_SKIP() << noPreload;
  Environment env;
  if (!row.call.empty()) {
    env = {{"MODTIDY_TEST_RACE_CALL", row.call},
           {"MODTIDY_TEST_RACE_NAME", row.name},
           {"MODTIDY_TEST_RACE_RUN", row.action},
           {"MODTIDY_TEST_RACE_WHEN", row.actsAfterTheCall ? "after" : "before"}};
  }
  if (!row.failing.empty()) env.emplace_back("MODTIDY_TEST_FAIL", row.failing);
  for (const std::string& jobs : comparedJobs) {
    // With threads a jar is opened ahead of its turn, before the renames of the jars listed
    // before it: another program that acts as a jar is opened acts at another point of the run,
    // and the row's lines are those of that point, which only timing decides.
    if (jobs != "1" && row.call == "open" && !row.actsAfterTheCall) continue;
    SCOPED_TRACE("-j " + jobs);
    ScratchDir work;
    std::string mods = work / "mods";
    ASSERT_TRUE(makeFolder(mods));
    Files jars = row.fill(mods);
    ToolRun result = runTool(work.path(), preloading(MODTIDY_RACE_PRELOAD, env), {"-j", jobs});
    EXPECT_TRUE(result.stampsOk) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, row.status) << result.err;
    EXPECT_EQ(result.lines, row.lines);
    EXPECT_EQ(folderContents(mods), row.after(jars));
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, FolderChangesDuringTheRun, testing::ValuesIn(raceCases),
                         [](const auto& row) { return std::string(row.param.label); });

// ./mods swapped mid-run for a link to another instance's folder: the run goes on in the folder
// it listed, reading its jars there, and the other folder's files, named like this run's, are
// neither read, renamed nor deleted. At each of comparedJobs, as the races above.
TEST(ChangingFolder, SwappedFolderIsNotFollowed) {
  if (onWindows) GTEST_SKIP() << noPreload;
  for (const std::string& jobs : comparedJobs) {
    SCOPED_TRACE("-j " + jobs);
    ScratchDir dir;
    std::string mods = dir / "mods", other = dir / "other";
    ASSERT_TRUE(makeFolder(mods));
    ASSERT_TRUE(makeFolder(other));
    Files jars = twoVersions(mods);
    std::string theirB = fabricJar(other + "/b.jar", "Theirs", "9");
    writeFile(other + "/M-1.jar", "theirs");
    ToolRun result =
        runTool(dir.path(),
                preloading(MODTIDY_RACE_PRELOAD,
                           {{"MODTIDY_TEST_RACE_CALL", "open"},
                            {"MODTIDY_TEST_RACE_NAME", "b.jar"},
                            {"MODTIDY_TEST_RACE_RUN", "mv mods listed && ln -s other mods"}}),
                {"-j", jobs});
    EXPECT_TRUE(result.stampsOk) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.lines,
              (Lines{"[RENAME MOD] a.jar >> M-1.jar", "[RENAME MOD] b.jar >> M-2.jar"}));
    EXPECT_EQ(folderContents(dir / "listed"), (Files{{"M-2.jar", jars.at("b")}}));
    EXPECT_EQ(folderContents(other), (Files{{"b.jar", theirB}, {"M-1.jar", "theirs"}}));
  }
}

}  // namespace
