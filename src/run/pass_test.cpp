// pass_test.cpp - the rename and removal passes driven in-process, on the preview's view of a
// scratch folder and on the folder itself, with their lines kept in memory.
#include "run/pass.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "folder/folder_view.h"
#include "os/system_folder.h"
#include "os/system_record_store.h"
#include "run/record_keeper.h"
#include "testing/test_util.h"

namespace {

// The lines of a pass, as the log writes them but without their stamps and escapes.
class MemoryLog final : public Log {
 public:
  void line(std::initializer_list<LogOperand> operands) override {
    std::string text;
    for (const LogOperand& op : operands) {
      if (!text.empty()) text += ' ';
      if (op.pieces == nullptr) {
        text += op.text;
      } else {
        (*op.pieces)([&](std::string_view piece) { text += piece; });
      }
    }
    lines.push_back(std::move(text));
  }
  void hint(std::string_view text) override { lines.push_back("modtidy: " + std::string(text)); }
  std::vector<std::string> lines;
};

std::string fabricJson(const std::string& id, const std::string& name, const std::string& version) {
  return R"({"schemaVersion": 1, "id": ")" + id + R"(", "name": ")" + name + R"(", "version": ")" +
         version + R"("})";
}

// A jar with a class before its descriptor, as real jars have.
void writeMod(const std::string& path, const std::string& descriptorName,
              const std::string& descriptor) {
  JarBuilder jar;
  jar.deflated("net/example/Main.class", "class Main { /* " + path + " */ }");
  jar.deflated(descriptorName, descriptor);
  jar.writeTo(path);
}

class PassTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(makeFolder(mods)); }

  void fabric(const std::string& file, const std::string& id, const std::string& name,
              const std::string& version) {
    writeMod(mods + "/" + file, "fabric.mod.json", fabricJson(id, name, version));
  }

  // Runs one pass over `mods`: the preview on a view of it, or the run itself.
  PassEnd pass(const Options& options, unsigned threads, RecordKeeper* records = nullptr) {
    SystemFolder system(mods);
    FolderView view(system);
    ModsFolder& folder = options.dryRun ? static_cast<ModsFolder&>(view) : system;
    auto [listing, err] = folder.list();
    EXPECT_FALSE(err) << err.text;
    log = MemoryLog();
    Pass pass(folder, system, records, options, threads, log);
    PassEnd end = pass.run(listing);
    fabricIds.clear();
    for (const KeptMod& mod : pass.fabricMods()) fabricIds.push_back(mod.id);
    return end;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(mods))) {
      found.push_back(nameOf(entry.path()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  ScratchDir dir;
  std::string mods = dir / "mods";
  MemoryLog log;
  std::vector<std::string> fabricIds;
};

Options preview() {
  Options options;
  options.dryRun = true;
  return options;
}

TEST_F(PassTest, RenamesThenRemovesTheOutdatedFabricJar) {
  fabric("a.jar", "sodium", "Sodium", "0.5.8");
  fabric("b.jar", "sodium", "Sodium", "0.5.11");
  fabric("c.jar.disabled", "iris", "Iris", "1.7.0");
  writeMod(mods + "/d.jar", "META-INF/mods.toml",
           "modLoader = 'javafml'\n[[mods]]\nmodId = 'jei'\nversion = '15.2'\n"
           "displayName = 'JEI'\n");
  writeFile(mods + "/notes.txt", "");
  Options options;
  options.verbose = true;
  const PassEnd end = pass(options, 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[RENAME MOD] a.jar >> Sodium-0.5.8.jar",
                           "[RENAME MOD] b.jar >> Sodium-0.5.11.jar",
                           "[RENAME MOD] c.jar.disabled >> Iris-1.7.0.jar.disabled",
                           "Forge Mod ./mods/d.jar",
                           "[RENAME MOD] d.jar >> JEI-15.2.jar",
                           "[SKIP] notes.txt",
                           "[REMOVE MOD] Sodium-0.5.8.jar",
                       }));
  EXPECT_EQ(end.status, 0);
  EXPECT_EQ(end.renamed, 4u);
  EXPECT_EQ(end.removed, 1u);
  // The disabled jar neither outdates nor is outdated: it is not in the removal pass's list.
  EXPECT_EQ(fabricIds, (std::vector<std::string>{"sodium", "sodium"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Iris-1.7.0.jar.disabled", "JEI-15.2.jar",
                                               "Sodium-0.5.11.jar", "notes.txt"}));
}

// A jar that cannot be read ends the pass at its line, before any later jar is renamed; with -k
// the pass goes on past it and ends with status 1. Jars read ahead change nothing of that.
TEST_F(PassTest, FatalLineEndsThePassUnlessKeepGoing) {
  fabric("a.jar", "a", "A", "1");
  writeFile(mods + "/b.jar", "not an archive");
  fabric("c.jar", "c", "C", "1");
  for (unsigned threads : {1u, 8u}) {
    const PassEnd end = pass(preview(), threads);
    EXPECT_TRUE(end.ended);
    EXPECT_EQ(end.status, 1);
    ASSERT_EQ(log.lines.size(), 3u) << threads;
    EXPECT_EQ(log.lines[0], "[RENAME MOD] a.jar >> A-1.jar");
    EXPECT_EQ(log.lines[1].substr(0, 11), "[READ ZIP] ");
    EXPECT_EQ(log.lines[2],
              "modtidy: run with -k to tidy the other jars and leave this one as it is");

    Options keepGoing = preview();
    keepGoing.keepGoing = true;
    const PassEnd past = pass(keepGoing, threads);
    EXPECT_FALSE(past.ended);
    EXPECT_EQ(past.status, 1);
    EXPECT_EQ(past.failed, 1u);
    EXPECT_EQ(past.renamed, 2u);
    EXPECT_EQ(log.lines.back(), "[RENAME MOD] c.jar >> C-1.jar") << threads;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"a.jar", "b.jar", "c.jar"}));  // previews only
}

// The records follow the renames and the removals; without records (--no-records) the pass
// writes no record line and leaves the records as they are.
TEST_F(PassTest, RecordsFollowTheRenamesUnlessNoRecords) {
  fabric("a.jar", "sodium", "Sodium", "0.5.8");
  fabric("b.jar", "sodium", "Sodium", "0.5.11");
  ASSERT_TRUE(makeFolder(mods + "/.index"));
  writeFile(mods + "/.index/sodium-old.pw.toml", "filename = 'a.jar'\n");
  writeFile(mods + "/.index/sodium.pw.toml", "filename = 'b.jar'\n");
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(fsPath(dir.path()));
  {
    Options noRecords;
    noRecords.dryRun = true;
    noRecords.noRecords = true;
    pass(noRecords, 4);
    for (const std::string& line : log.lines) EXPECT_NE(line.substr(0, 8), "[RECORD]") << line;

    SystemFolder system;
    SystemRecordStore store(system);
    RecordKeeper records(true, store, log);
    records.read();
    ASSERT_FALSE(records.unreadable());
    const PassEnd end = pass(Options(), 4, &records);
    EXPECT_EQ(end.removed, 1u);
  }
  std::filesystem::current_path(before);
  EXPECT_EQ(log.lines, (std::vector<std::string>{
                           "[SKIP] .index",
                           "[RENAME MOD] a.jar >> Sodium-0.5.8.jar",
                           "[RECORD] ./mods/.index/sodium-old.pw.toml: a.jar >> Sodium-0.5.8.jar",
                           "[RENAME MOD] b.jar >> Sodium-0.5.11.jar",
                           "[RECORD] ./mods/.index/sodium.pw.toml: b.jar >> Sodium-0.5.11.jar",
                           "[RECORD] ./mods/.index/sodium-old.pw.toml: removed",
                       }));
  EXPECT_EQ(readFile(mods + "/.index/sodium.pw.toml"), "filename = 'Sodium-0.5.11.jar'\n");
  EXPECT_FALSE(std::filesystem::exists(fsPath(mods + "/.index/sodium-old.pw.toml")));
}

// Whatever the number of threads, a pass writes the same lines and leaves the same folder: a
// jar is read ahead as listed, and read again at its turn when an earlier rename put another
// file under its name (a re-download that replaced it, a jar renamed onto a later name).
TEST_F(PassTest, ThreadsChangeNothingThatThePassDoes) {
  // "0-N.jar" sorts before "Mod N-1.jar", which its rename replaces: the same mod and version.
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    fabric("0-" + n + ".jar", "m" + n, "Mod " + n, i % 3 == 0 ? "2" : "1");
    if (i % 4 == 0) fabric("Mod " + n + "-1.jar", "m" + n, "Mod " + n, "1");
    if (i % 7 == 0) writeFile(mods + "/broken-" + n + ".jar", "PK\x03\x04 truncated");
    if (i % 5 == 0) (void)makeSymlink("0-" + n + ".jar", mods + "/link-" + n + ".jar");
  }
  Options keepGoing;
  keepGoing.keepGoing = true;
  keepGoing.verbose = true;
  for (const Options& options : {preview(), keepGoing}) {
    ScratchDir copy;
    std::filesystem::copy(
        fsPath(mods), fsPath(copy / "mods"),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    const PassEnd one = pass(options, 1);
    const std::vector<std::string> oneLines = log.lines;
    const std::vector<std::string> oneNames = names();
    std::filesystem::remove_all(fsPath(mods));
    std::filesystem::copy(
        fsPath(copy / "mods"), fsPath(mods),
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    const PassEnd eight = pass(options, 8);
    EXPECT_EQ(log.lines, oneLines);
    EXPECT_EQ(names(), oneNames);
    EXPECT_EQ(eight.status, one.status);
    EXPECT_EQ(eight.renamed, one.renamed);
    EXPECT_EQ(eight.removed, one.removed);
    EXPECT_EQ(eight.failed, one.failed);
    EXPECT_GT(one.renamed, options.keepGoing ? 30u : 0u);
  }
}

// Threads reading ahead share room for entries held whole beyond their own: a legacy Forge
// jar's large classes, searched for the @Mod annotation where they were inflated, and the
// entries each jar checks, of sizes about those limits.
TEST_F(PassTest, ThreadsReadLargeEntriesAsOneThreadDoes) {
  uint64_t state = 7;
  auto noise = [&](size_t size) {  // incompressible, so that the deflated size is as large
    std::string bytes(size, '\0');
    for (char& c : bytes) {
      state = state * 6364136223846793005u + 1442695040888963407u;
      c = static_cast<char>(state >> 56);
    }
    return bytes;
  };
  // About a thread's own room (256 KiB) and the limit of a read ahead (1 MiB).
  const std::vector<size_t> sizes{200 << 10, 300 << 10, 700 << 10, 1000 << 10, 1100 << 10};
  for (size_t i = 0; i < sizes.size(); ++i) {
    const size_t size = sizes[i];
    JarBuilder jar;
    jar.deflated("mcmod.info", R"([{"modid": "m)" + std::to_string(i) + R"(", "name": "Legacy )" +
                                   std::to_string(i) + R"(", "version": "1.0"}])");
    jar.deflated("a/Big.class", "\xCA\xFE\xBA\xBE" + noise(size));
    jar.deflated("assets/texture.png", noise(size / 2));
    jar.writeTo(mods + "/legacy-" + std::to_string(i) + ".jar");
  }
  const PassEnd one = pass(preview(), 1);
  const std::vector<std::string> lines = log.lines;
  const PassEnd eight = pass(preview(), 8);
  EXPECT_EQ(log.lines, lines);
  EXPECT_EQ(eight.renamed, one.renamed);
  EXPECT_EQ(one.renamed, sizes.size());
}

}  // namespace
