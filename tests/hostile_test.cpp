// hostile_test.cpp - jars built to break the tool: it must end cleanly, name the fault, and touch
// nothing outside ./mods.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <ostream>

#include "mod_jars.h"
#include "tool_run.h"

namespace {

using Files = std::map<std::string, std::string>;

// The tool runs in work/, beside a sentinel, with another sentinel in the folder above.
class HostileJar : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(makeFolder(work));
    ASSERT_TRUE(makeFolder(mods));
    writeFile(dir / "sentinel", "above");
    writeFile(work + "/sentinel", "beside");
  }
  void TearDown() override {
    EXPECT_EQ(folderContents(dir.path()), (Files{{"sentinel", "above"}, {"work", "<dir>"}}));
    Files beside = folderContents(work);
    beside.erase("outside.jar");  // a test's own link target, checked by that test
    EXPECT_EQ(beside, (Files{{"mods", "<dir>"}, {"sentinel", "beside"}}));
  }

  // Runs the tool; checks the last line starts with `lastLine` and the exit status.
  ToolRun runExpecting(int status, const std::string& lastLine, const Environment& env = {}) {
    ToolRun result = runTool(work, env);
    EXPECT_EQ(result.status, status) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.stampsOk);
    EXPECT_FALSE(result.lines.empty());
    if (!result.lines.empty()) {
      EXPECT_EQ(result.lines.back().substr(0, lastLine.size()), lastLine) << result.err;
    }
    return result;
  }

  // The tool's peak resident memory, in KiB, over a run on a jar whose first entry inflates to
  // `bombSize` zero bytes.
  long peakOverABomb(size_t bombSize) {
    JarBuilder jar;
    jar.deflated("bomb.bin", std::string(bombSize, '\0'));
    jar.deflated("fabric.mod.json", fabricJson("Bomb", "1"));
    jar.writeTo(at("bomb.jar"));
    ScratchDir measure;  // apart: the folders around the tool must stay as they were
    const std::string peakFile = measure / "peak";
    runExpecting(0, "[RENAME MOD] bomb.jar >> Bomb-1.jar",
                 preloading(MODTIDY_PEAK_MEMORY_PRELOAD, {{"MODTIDY_TEST_PEAK_MEMORY", peakFile}}));
    EXPECT_EQ(unlink(at("Bomb-1.jar").c_str()), 0);
    const long peak = std::atol(readFile(peakFile).c_str());
    EXPECT_GT(peak, 0);
    return peak;
  }

  std::string at(const std::string& name) const { return mods + "/" + name; }

  // The allocator that stands in for the C library's in this build, or nullptr. A sanitizer's
  // holds freed memory back and aborts where an allocation fails, and so does valgrind's.
  static const char* foreignAllocator() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return "the sanitizer's allocator";
#else
    const char* preload = std::getenv("LD_PRELOAD");
    if (preload != nullptr && std::strstr(preload, "vgpreload") != nullptr) {
      return "valgrind's allocator";
    }
    return nullptr;
#endif
  }

  ScratchDir dir;
  std::string work = dir / "work";
  std::string mods = work + "/mods";
};

// 64 MiB of zeros deflate to about 64 KiB. Read in fixed buffers, the bomb costs the tool no
// more memory than an entry of 64 KiB does; held in memory, it would cost 64 MiB more.
TEST_F(HostileJar, ZipBombIsReadInFixedBuffers) {
  if (onWindows) GTEST_SKIP() << noPreload;
  const long small = peakOverABomb(size_t{64} << 10);
  const long bomb = peakOverABomb(size_t{64} << 20);
  EXPECT_LT(bomb, small + (16 << 10))
      << "peak KiB: " << small << " over 64 KiB, " << bomb << " over 64 MiB";
}

TEST_F(HostileJar, ZipBombUnderstatingItsSizeStopsAtTheRecordedSize) {
  JarBuilder jar;
  jar.deflated("bomb.bin", std::string(size_t{64} << 20, '\0')).uncompressedSize(1000);
  jar.deflated("fabric.mod.json", fabricJson("Bomb", "1"));
  std::string bytes = jar.writeTo(at("bomb.jar"));
  runExpecting(1,
               "[READ FROM] ./mods/bomb.jar: size mismatch: more than the recorded 1000 bytes in "
               "entry bomb.bin");
  EXPECT_EQ(folderContents(mods).size(), 1u);
}

TEST_F(HostileJar, LyingCentralDirectoryIsReadZip) {
  struct Lie {
    const char* label;
    std::function<void(JarBuilder&)> apply;
  };
  const Lie lies[] = {
      {"size beyond the file", [](JarBuilder& jar) { jar.recordedDirectorySize(0xFFFFFFF0); }},
      {"offset beyond the file", [](JarBuilder& jar) { jar.recordedDirectoryOffset(0x7FFFFFFF); }},
      {"count", [](JarBuilder& jar) { jar.recordedEntryCount(60000); }},
  };
  for (const Lie& lie : lies) {
    JarBuilder jar;
    jar.deflated("fabric.mod.json", fabricJson("M", "1"));
    lie.apply(jar);
    jar.writeTo(at("lie.jar"));
    SCOPED_TRACE(lie.label);
    runExpecting(1, "[READ ZIP] ");
  }
}

TEST_F(HostileJar, RecordsRepeatingOneEntryReadLikeAnyOther) {
  JarBuilder jar;
  jar.deflated("a.class", "class A {}");
  jar.deflated("fabric.mod.json", fabricJson("Overlap", "1"));
  jar.directoryOrder({0, 0, 0, 1});  // three records of one local entry
  jar.writeTo(at("o.jar"));
  runExpecting(0, "[RENAME MOD] o.jar >> Overlap-1.jar");
}

// Records that give one local header with other sizes: each would inflate the same stream.
TEST_F(HostileJar, OverlappingEntriesAreRefused) {
  JarBuilder jar;
  jar.deflated("a.class", std::string(100000, 'a'));
  jar.deflated("b.class", std::string(100000, 'a')).localHeaderOffset(0).uncompressedSize(99999);
  jar.deflated("fabric.mod.json", fabricJson("Overlap", "1"));
  jar.writeTo(at("o.jar"));
  runExpecting(1, "[READ ZIP] invalid ZIP archive ./mods/o.jar: overlapping entries");
  EXPECT_EQ(folderContents(mods).count("o.jar"), 1u);
}

// A directory out of the file's order, of more records than one sort in memory takes, is checked
// through a temporary file of the system's, which leaves nothing behind; an overlap among its
// records is found as in a small one.
TEST_F(HostileJar, LargeDirectoryOutOfOrderIsChecked) {
  for (bool overlap : {false, true}) {
    SCOPED_TRACE(overlap ? "an overlap" : "no overlap");
    JarBuilder jar;
    const size_t count = (size_t{1} << 16) + 10;
    std::vector<size_t> order;
    jar.deflated("fabric.mod.json", fabricJson("Large", "1"));
    for (size_t i = 1; i <= count; ++i) {
      jar.stored("c/" + std::to_string(i), "x");
      order.push_back(count + 1 - i);
    }
    order.push_back(0);
    if (overlap) {
      jar.stored("late", "y").localHeaderOffset(0);
      order.push_back(count + 1);
    }
    jar.directoryOrder(order);
    jar.writeTo(at("large.jar"));
    if (overlap) {
      runExpecting(1, "[READ ZIP] invalid ZIP archive ./mods/large.jar: overlapping entries");
      EXPECT_EQ(unlink(at("large.jar").c_str()), 0);
    } else {
      runExpecting(0, "[RENAME MOD] large.jar >> Large-1.jar");
      EXPECT_EQ(unlink(at("Large-1.jar").c_str()), 0);
    }
  }
}

TEST_F(HostileJar, AbsurdZip64SizesAreReadFrom) {
  JarBuilder jar;
  jar.stored("a.class", "class A {}").zip64().compressedSize(uint64_t{1} << 62);
  jar.deflated("fabric.mod.json", fabricJson("M", "1"));
  jar.writeTo(at("z.jar"));
  runExpecting(1, "[READ FROM] ./mods/z.jar: ");
}

// The descriptor's 60 MiB name does not fit beside its text in the address space the tool is
// given: the run ends with a line naming the jar, not with std::bad_alloc and an abort. A
// sanitizer's allocator and valgrind's end the process themselves, so the test runs only
// without them (scripts/test runs it in the debug build).
TEST_F(HostileJar, AllocationFailureEndsTheRunNamingTheJar) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator()) GTEST_SKIP() << allocator << " aborts on failure";
  const std::string name(60 << 20, 'a');
  writeJar(at("big.jar"), "fabric.mod.json",
           R"({"id": "x", "version": "1", "name": ")" + name + "\"}");
  runExpecting(1, "[OUT OF MEMORY] ./mods/big.jar",
               preloading(MODTIDY_MEMORY_LIMIT_PRELOAD,
                          {{"MODTIDY_TEST_MEMORY_LIMIT", std::to_string(100 << 20)}}));
}

// With -k the run goes past that jar once its memory is given back, and tidies the next one.
TEST_F(HostileJar, AllocationFailureWithKeepGoingEndsThatJarOnly) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator()) GTEST_SKIP() << allocator << " aborts on failure";
  const std::string name(60 << 20, 'a');
  writeJar(at("big.jar"), "fabric.mod.json",
           R"({"id": "x", "version": "1", "name": ")" + name + "\"}");
  fabricJar(at("small.jar"), "Small", "1");
  ToolRun result = runTool(work,
                           preloading(MODTIDY_MEMORY_LIMIT_PRELOAD,
                                      {{"MODTIDY_TEST_MEMORY_LIMIT", std::to_string(100 << 20)}}),
                           {"-k"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.lines, (std::vector<std::string>{"[OUT OF MEMORY] ./mods/big.jar",
                                                    "[RENAME MOD] small.jar >> Small-1.jar"}));
  EXPECT_EQ(folderContents(mods).count("big.jar"), 1u);
}

// The memory bound: at most 32 MiB plus three times the descriptor, whatever it holds. A display
// name of megabytes is held by the record, the new name and the rename's error, never copied
// once more to be logged; the run ends as the rename must, the line naming the whole name. A
// TOML text of many short keys is refused before toml++ builds a node for each. The test runs
// without a sanitizer or valgrind, whose allocators keep what is freed (scripts/test runs it in
// the debug build).
TEST_F(HostileJar, LargeDescriptorsStayWithinTheMemoryBound) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator())
    GTEST_SKIP() << allocator << " keeps freed memory";
  const std::string name(size_t{16} << 20, 'a');
  auto tooLong = [](const std::string& newName) {
    return "[RENAME MOD] rename ./mods/big.jar ./mods/" + newName + "-1.jar: File name too long";
  };
  // A character outside ASCII grows in the new name ("\xC3\xA9" to "&#233", U+4E2D to "&#20013"),
  // which is therefore not made: the line is written from the display name.
  auto repeated = [](std::string_view piece, size_t count) {
    std::string text;
    text.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) text += piece;
    return text;
  };
  const std::string acute = repeated("\xC3\xA9", name.size() / 2);
  const std::string han = repeated("\xE4\xB8\xAD", name.size() / 3);
  std::string keys;
  for (int i = 0; i < 400000; ++i) keys += "k" + std::to_string(i) + " = 1\n";
  // Each "\e" is read as "\u001B", three times its size, and the error after them is placed in
  // the text as written.
  const std::string escapes = repeated("\\e", name.size() / 2);
  // A manifest of megabytes, given back to make room for a larger descriptor.
  // A valid manifest of 30 MiB: JDK 17 refuses a line of 512 bytes or more, so the named
  // section's value runs on in continuation lines.
  std::string largeManifest =
      "Manifest-Version: 1.0\r\nImplementation-Version: 1\r\n\r\nName: x\r\nX: p\r\n";
  const std::string continuation = " " + std::string(500, 'p') + "\r\n";
  while (largeManifest.size() < (size_t{30} << 20)) largeManifest += continuation;
  const std::string thirtyMiB(size_t{30} << 20, 'a');
  struct Case {
    const char* label;
    const char* entry;
    std::string text;
    std::vector<std::string> args;
    std::string lastLine;
    std::string manifest;
  };
  const Case cases[] = {
      {"JSON name", "fabric.mod.json", fabricJson(name, "1"), {}, tooLong(name), ""},
      {"JSON name, previewed",
       "fabric.mod.json",
       fabricJson(name, "1"),
       {"--dry-run"},
       tooLong(name),
       ""},
      {"TOML displayName",
       "META-INF/mods.toml",
       "[[mods]]\nmodId = \"x\"\nversion = \"1\"\ndisplayName = \"" + name + "\"\n",
       {},
       tooLong(name),
       ""},
      {"JSON name of U+00E9",
       "fabric.mod.json",
       fabricJson(acute, "1"),
       {},
       tooLong(repeated("&#233", acute.size() / 2)),
       ""},
      {"JSON name of U+00E9, previewed",
       "fabric.mod.json",
       fabricJson(acute, "1"),
       {"--dry-run"},
       tooLong(repeated("&#233", acute.size() / 2)),
       ""},
      {"TOML displayName of U+4E2D",
       "META-INF/mods.toml",
       "[[mods]]\nmodId = \"x\"\nversion = \"1\"\ndisplayName = \"" + han + "\"\n",
       {},
       tooLong(repeated("&#20013", han.size() / 3)),
       ""},
      {"TOML displayName of U+4E2D, previewed",
       "META-INF/mods.toml",
       "[[mods]]\nmodId = \"x\"\nversion = \"1\"\ndisplayName = \"" + han + "\"\n",
       {"--dry-run"},
       tooLong(repeated("&#20013", han.size() / 3)),
       ""},
      {"TOML of short keys",
       "META-INF/mods.toml",
       keys + "[[mods]]\nmodId = \"x\"\n",
       {},
       "[DECODE FORGE MOD] too many values for its size: up to 400004 in 4688911 bytes, limit "
       "101144",
       ""},
      {"TOML of \\e escapes",
       "META-INF/mods.toml",
       "x = \"" + escapes + "\" y\n",
       {},
       "[DECODE FORGE MOD] Error while parsing key-value pair: expected a comment or whitespace, "
       "saw 'y' at line 1, column " +
           std::to_string(escapes.size() + 8),
       ""},
      {"TOML displayName after a larger manifest",
       "META-INF/mods.toml",
       "[[mods]]\nmodId = \"x\"\nversion = \"${file.jarVersion}\"\ndisplayName = \"" + thirtyMiB +
           "\"\n",
       {},
       tooLong(thirtyMiB),
       largeManifest},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    writeJar(at("big.jar"), row.entry, row.text, row.manifest);
    ScratchDir measure;
    const std::string peakFile = measure / "peak";
    ToolRun run = runTool(
        work, preloading(MODTIDY_PEAK_MEMORY_PRELOAD, {{"MODTIDY_TEST_PEAK_MEMORY", peakFile}}),
        row.args);
    EXPECT_EQ(run.status, 1);
    ASSERT_FALSE(run.lines.empty());
    // Compared whole but not printed: the line is megabytes long.
    EXPECT_TRUE(run.lines.back() == row.lastLine)
        << run.lines.back().size() << " bytes: " << run.lines.back().substr(0, 200);
    const long peakKiB = std::atol(readFile(peakFile).c_str());
    EXPECT_GT(peakKiB, 0);
    EXPECT_LE(peakKiB, (32 << 10) + 3 * static_cast<long>(row.text.size() >> 10));
    ASSERT_EQ(unlink(at("big.jar").c_str()), 0);
  }
}

// What the run keeps of each jar for the rest of the run is bounded: twenty small jars, each
// declaring a 4 MiB id, stay within the bound of one such descriptor, whether renamed or, with
// -k, failing their rename (a display name of 5,000 bytes makes a name no rename takes). Kept
// whole, the ids held 160 MiB.
TEST_F(HostileJar, ManyJarsWithLongIdsStayWithinTheMemoryBound) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator())
    GTEST_SKIP() << allocator << " keeps freed memory";
  const std::string id(size_t{4} << 20, 'i');
  const std::string longName(5000, 'n');
  struct Case {
    const char* label;
    const char* entry;
    std::function<std::string(const std::string& name)> text;
    std::string name;  // the display name, before the jar's number
    std::vector<std::string> args;
    int status;
  };
  auto fabric = [&](const std::string& name) { return fabricJson(name, "1", id); };
  auto quilt = [&](const std::string& name) {
    return R"({"quilt_loader": {"id": ")" + id + R"(", "version": "1", "metadata": {"name": ")" +
           name + R"("}}})";
  };
  auto forge = [&](const std::string& name) {
    return "[[mods]]\nmodId = \"" + id + "\"\nversion = \"1\"\ndisplayName = \"" + name + "\"\n";
  };
  const Case cases[] = {
      {"Fabric", "fabric.mod.json", fabric, "m", {}, 0},
      {"Quilt", "quilt.mod.json", quilt, "m", {}, 0},
      {"Forge", "META-INF/mods.toml", forge, "m", {}, 0},
      {"Quilt, renames failing with -k", "quilt.mod.json", quilt, longName, {"-k"}, 1},
      {"Forge, renames failing with -k", "META-INF/mods.toml", forge, longName, {"-k"}, 1},
  };
  constexpr int jars = 20;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    for (int i = 0; i < jars; ++i) {
      writeJar(at("j" + std::to_string(i) + ".jar"), row.entry,
               row.text(row.name + std::to_string(i)));
    }
    ScratchDir measure;
    const std::string peakFile = measure / "peak";
    ToolRun run = runTool(
        work, preloading(MODTIDY_PEAK_MEMORY_PRELOAD, {{"MODTIDY_TEST_PEAK_MEMORY", peakFile}}),
        row.args);
    EXPECT_EQ(run.status, row.status) << run.err.substr(0, 400);
    const Files renamed = folderContents(mods);
    EXPECT_EQ(renamed.size(), static_cast<size_t>(jars));
    if (row.status == 0) {
      EXPECT_EQ(renamed.count("m19-1.jar"), 1u);
    }
    const long peakKiB = std::atol(readFile(peakFile).c_str());
    EXPECT_GT(peakKiB, 0);
    EXPECT_LE(peakKiB, (32 << 10) + 3 * static_cast<long>(id.size() >> 10));
    for (const auto& [name, kind] : renamed) ASSERT_EQ(unlink(at(name).c_str()), 0);
  }
}

TEST_F(HostileJar, DeepJsonUnderAnUnknownKeyDecodes) {
  std::string deep = R"({"name": "Deep", "version": "1", "x": )" + std::string(1000000, '[') +
                     std::string(1000000, ']') + "}";
  writeJar(at("deep.jar"), "fabric.mod.json", deep);
  runExpecting(0, "[RENAME MOD] deep.jar >> Deep-1.jar");
}

TEST_F(HostileJar, OversizedDescriptorIsRefused) {
  JarBuilder jar;
  std::string big = R"({"name": "Big", "version": "1", "pad": ")" +
                    std::string((size_t{64} << 20) + 1, 'x') + "\"}";
  jar.deflated("fabric.mod.json", big);
  jar.writeTo(at("big.jar"));
  runExpecting(1, "[READ FROM] ./mods/big.jar: descriptor fabric.mod.json too large: ");
}

TEST_F(HostileJar, LinkedJarIsReadAndOnlyTheLinkIsRenamedAndRemoved) {
  if (onWindows) GTEST_SKIP() << "a symbolic link needs a privilege on Windows";
  std::string outside = fabricJar(work + "/outside.jar", "Linked", "1");
  ASSERT_TRUE(makeSymlink("../outside.jar", at("link.jar")));
  std::string newer = fabricJar(at("real.jar"), "Linked", "2");
  runExpecting(0, "[RENAME MOD] real.jar >> Linked-2.jar");
  // The outdated version was the link: it is gone, and what it pointed to is untouched.
  EXPECT_EQ(folderContents(mods), (Files{{"Linked-2.jar", newer}}));
  EXPECT_EQ(readFile(work + "/outside.jar"), outside);
}

// Another program puts a different jar under the name after the tool looked at it: the tool
// reads neither, renames nothing, and says so.
TEST_F(HostileJar, JarReplacedBetweenTheLookAndTheOpenIsRefused) {
  if (onWindows) GTEST_SKIP() << noPreload;
  const std::string looked = fabricJar(at("x.jar"), "Looked", "1");
  const std::string other = fabricJar(at("a.txt"), "Other", "1");
  runExpecting(
      1, "[READ ZIP] open ./mods/x.jar: file replaced during the run",
      preloading(MODTIDY_RACE_PRELOAD, {{"MODTIDY_TEST_RACE_CALL", "open"},
                                        {"MODTIDY_TEST_RACE_NAME", "x.jar"},
                                        {"MODTIDY_TEST_RACE_RUN", "mv mods/a.txt mods/x.jar"}}));
  EXPECT_EQ(folderContents(mods), (Files{{"x.jar", other}}));
}

// A FIFO under a jar's name, or behind a link of one, would block the open until a writer came:
// it is refused without waiting.
struct FifoCase {
  const char* label;
  std::string jar;  // the name in mods/
  // Makes the FIFO in `work`, the folder that holds mods/, and `jar`.
  std::function<void(const std::string& work, const std::string& jar)> make;
};
void PrintTo(const FifoCase& row, std::ostream* os) { *os << row.label; }

const FifoCase fifoCases[] = {
    {"NamedLikeAJar", "pipe.jar",
     [](const std::string& work, const std::string& jar) {
       ASSERT_TRUE(makeFifo(work + "/mods/" + jar));
     }},
    {"BehindALink", "link.jar",
     [](const std::string& work, const std::string& jar) {
       ASSERT_TRUE(makeFifo(work + "/outside.jar"));
       ASSERT_TRUE(makeSymlink("../outside.jar", (work + "/mods/" + jar)));
     }},
};

class HostileFifo : public HostileJar, public testing::WithParamInterface<FifoCase> {};
TEST_P(HostileFifo, IsRefusedWithoutBlocking) {
  if (onWindows) GTEST_SKIP() << "Windows has no FIFOs in a folder";
  const FifoCase& row = GetParam();
  row.make(work, row.jar);
  runExpecting(1, "[READ ZIP] open ./mods/" + row.jar + ": not a regular file");
}
INSTANTIATE_TEST_SUITE_P(Cases, HostileFifo, testing::ValuesIn(fifoCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Records built to take the memory: a launcher's records are many (one Prism record a jar) and
// each may be large. What the run holds of them stays within 32 MiB plus 4 times the largest
// record, whatever their number: a Prism record's text is not held for the run but read again
// when it is changed, and a value too long to be a file's name is not held at all.
class HostileRecords : public HostileJar {
 protected:
  // Writes the records of `row`, runs the tool with `args`, and returns its peak in KiB.
  long peakOver(const std::vector<std::string>& args) {
    fabricJar(at("a.jar"), "A", "1");
    ScratchDir measure;
    const std::string peakFile = measure / "peak";
    ToolRun run = runTool(
        work, preloading(MODTIDY_PEAK_MEMORY_PRELOAD, {{"MODTIDY_TEST_PEAK_MEMORY", peakFile}}),
        args);
    EXPECT_EQ(run.status, 0) << run.err.substr(0, 2000);
    std::filesystem::remove(fsPath(at("a.jar")));
    std::filesystem::remove(fsPath(at("A-1.jar")));
    return std::atol(readFile(peakFile).c_str());
  }
  void removeRecords() {
    std::filesystem::remove_all(fsPath(mods + "/.index"));
    for (const char* name : {"instance.json", "server.json", "minecraftinstance.json"}) {
      std::filesystem::remove(fsPath(work + "/" + name));
    }
  }
};

TEST_F(HostileRecords, RecordsStayWithinTheMemoryBound) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator())
    GTEST_SKIP() << allocator << " keeps freed memory";
  // Smaller than the records of the report (30 of 60 MiB, 1.9 GiB held), for the test's time:
  // eight records of 16 MiB held whole would take 128 MiB, over the bound of 96 MiB.
  const size_t size = size_t{16} << 20;
  const std::string filler(size, 'p');
  const std::string jsonNamingA =
      R"({"launcher": {"mods": [{"file": "a.jar", "type": "mods"}]}, "x": ")" + filler + "\"}";
  struct Case {
    const char* label;
    std::function<void()> write;
  };
  const Case cases[] = {
      {"8 Prism records of 16 MiB, hard links of one file",
       [&] {
         ASSERT_TRUE(makeFolder(mods + "/.index"));
         writeFile(mods + "/.index/r0.pw.toml", "filename = 'a.jar'\nx = '" + filler + "'\n");
         for (int i = 1; i < 8; ++i) {
           ASSERT_TRUE(makeHardLink(mods + "/.index/r0.pw.toml",
                                    mods + "/.index/r" + std::to_string(i) + ".pw.toml"));
         }
       }},
      {"8 Prism records of a 16 MiB filename",
       [&] {
         ASSERT_TRUE(makeFolder(mods + "/.index"));
         writeFile(mods + "/.index/r0.pw.toml", "filename = '" + filler + ".jar'\n");
         for (int i = 1; i < 8; ++i) {
           ASSERT_TRUE(makeHardLink(mods + "/.index/r0.pw.toml",
                                    mods + "/.index/r" + std::to_string(i) + ".pw.toml"));
         }
       }},
      {"three JSON records of 16 MiB",
       [&] {
         writeFile(work + "/instance.json", jsonNamingA);
         writeFile(work + "/server.json", jsonNamingA);
         writeFile(work + "/minecraftinstance.json",
                   R"({"installedAddons": [{"fileNameOnDisk": "a.jar"}], "x": ")" + filler + "\"}");
       }},
      {"instance.json of a 16 MiB name",
       [&] {
         writeFile(work + "/instance.json",
                   R"({"launcher": {"mods": [{"file": ")" + filler + R"(", "type": "mods"}]}})");
       }},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.label);
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"-n"}}) {
      row.write();
      const long peakKiB = peakOver(args);
      removeRecords();
      EXPECT_GT(peakKiB, 0);
      EXPECT_LE(peakKiB, (32 << 10) + 4 * static_cast<long>(size >> 10)) << args.size();
      std::cerr << row.label << (args.empty() ? "" : ", previewed") << ": " << peakKiB << " KiB\n";
    }
  }
}

// A record whose reading does not fit in the address space the tool is given ends the run with
// a line naming it, as a jar's would, not with std::bad_alloc and an abort, nor by taking it
// for a record that cannot be read.
TEST_F(HostileRecords, AllocationFailureWhileReadingEndsTheRunNamingTheRecord) {
  if (onWindows) GTEST_SKIP() << noPreload;
  if (const char* allocator = foreignAllocator()) GTEST_SKIP() << allocator << " aborts on failure";
  const std::string filler(size_t{60} << 20, 'p');
  const Environment limited = preloading(
      MODTIDY_MEMORY_LIMIT_PRELOAD, {{"MODTIDY_TEST_MEMORY_LIMIT", std::to_string(100 << 20)}});
  fabricJar(at("a.jar"), "A", "1");
  ASSERT_TRUE(makeFolder(mods + "/.index"));
  writeFile(mods + "/.index/big.pw.toml", "filename = 'a.jar'\nx = '" + filler + "'\n");
  runExpecting(1, "[OUT OF MEMORY] ./mods/.index/big.pw.toml", limited);
  removeRecords();
  writeFile(work + "/instance.json",
            R"({"launcher": {"mods": [{"file": ")" + filler + R"(", "type": "mods"}]}})");
  runExpecting(1, "[OUT OF MEMORY] ./instance.json", limited);
  removeRecords();
  EXPECT_EQ(folderContents(mods).count("a.jar"), 1u);
  std::filesystem::remove(fsPath(at("a.jar")));
}

}  // namespace
