// mod_reader_test.cpp - the descriptor walk: which descriptor counts, what is logged, what is kept.
#include "mod_reader.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

// The Fabric, Quilt and Forge samples share no name or version, so the text from shown() tells
// which descriptor was decoded.
const std::string fabricText = R"({"id": "m", "name": "Mod", "version": "1.0"})";
const std::string quiltText =
    R"({"quilt_loader": {"id": "q", "version": "2.0", "metadata": {"name": "Quilted"}}})";
// Two tables, so a test can check that the result comes from the first while the record keeps
// both.
const std::string forgeText =
    "[[mods]]\nmodId = 'f'\nversion = '3.0'\ndisplayName = 'Forged'\n"
    "[[mods]]\nmodId = 'g'\nversion = '9'\ndisplayName = 'Second'\n";

// The captured log without its time stamps, "OPERANDS\n" a line.
std::string withoutStamps(const std::string& log) {
  std::string out;
  for (const LogLine& line : splitLog(log)) {
    // A line without a stamp fails the test but is still added, so the later comparison of the log
    // shows it too.
    EXPECT_TRUE(line.stamped) << line.stamp << line.message;
    out += line.message + "\n";
  }
  return out;
}

class ReadMod : public testing::Test {
 protected:
  // The lists last as long as the process and readMod appends to them, so records of earlier tests
  // would otherwise spoil the size checks below.
  void SetUp() override {
    fabricMods.clear();
    quiltMods.clear();
    forgeMods.clear();
  }
  // Writes `jar`, reads it, and checks that the archive was closed again.
  ModInfo read(const JarBuilder& jar) {
    std::string path = jar.writeTo(dir / "x.jar");
    // Counted after the jar is written and before readMod opens it, so a descriptor still open
    // after the call shows as a difference.
    size_t fdsBefore = openFdCount();
    ModInfo mod;
    // The log is replaced, not extended: after two reads it holds the lines of the second only.
    log = withoutStamps(captureStderr([&] { mod = readMod(path); }));
    EXPECT_EQ(openFdCount(), fdsBefore);
    return mod;
  }
  std::string path() const { return dir / "x.jar"; }

  ScratchDir dir;
  std::string log;
};

// Shows a result as "name|version|loader", so that a mismatch prints all three.
std::string shown(const ModInfo& mod) { return mod.name + "|" + mod.version + "|" + mod.loader; }

TEST_F(ReadMod, FabricDescriptorStopsTheWalk) {
  JarBuilder jar;
  jar.deflated("a.class", "class A {}");
  jar.deflated("fabric.mod.json", fabricText);
  // Had the walk gone on to this entry, its checksum would have ended the process, as
  // BadCrcBeforeTheDescriptor shows.
  jar.stored("b.class", "never read").crc(0xDEADBEEF);  // [BAD CRC], after the descriptor
  EXPECT_EQ(shown(read(jar)), "Mod|1.0|fabric");
  EXPECT_EQ(log, "");
  ASSERT_EQ(fabricMods.size(), 1u);
  EXPECT_EQ(fabricMods[0].ID, "m");
}

// The second record gives the first one's local header, method, sizes and CRC-32 under a
// descriptor's name: it repeats that entry, whose bytes were read as a.class.
TEST_F(ReadMod, RecordRepeatingAnEntryUnderADescriptorNameIsNotRead) {
  JarBuilder jar;
  jar.stored("a.class", fabricText);
  // Offset 0 is the local header of a.class, the first entry written.
  jar.stored("fabric.mod.json", fabricText).localHeaderOffset(0);
  EXPECT_EQ(shown(read(jar)), "||");
  EXPECT_TRUE(fabricMods.empty());
}

// The loader depends on the descriptor being there, not on its fields: "||fabric" here, against
// "||" for a jar without a descriptor. With no id either, nothing can fill in the name.
TEST_F(ReadMod, EmptyFabricObjectIsStillAFabricMod) {
  JarBuilder jar;
  jar.stored("fabric.mod.json", "{}");
  EXPECT_EQ(shown(read(jar)), "||fabric");
  EXPECT_EQ(fabricMods.size(), 1u);
}

TEST_F(ReadMod, QuiltGivesMetadataNameAndLoaderVersion) {
  JarBuilder jar;
  jar.deflated("quilt.mod.json", quiltText);
  jar.deflated("fabric.mod.json", fabricText);  // never read: quilt came first
  EXPECT_EQ(shown(read(jar)), "Quilted|2.0|quilt");
  EXPECT_EQ(quiltMods.size(), 1u);
  EXPECT_TRUE(fabricMods.empty());
}

// A Forge descriptor does not stop the walk, since a Fabric one may still follow; its log line and
// its record come once the walk has ended.
TEST_F(ReadMod, ForgeCountsOnlyAtTheEndAndGivesTheFirstTable) {
  JarBuilder jar;
  jar.deflated("META-INF/mods.toml", forgeText);
  jar.deflated("z.class", "class Z {}");
  EXPECT_EQ(shown(read(jar)), "Forged|3.0|forge");
  EXPECT_EQ(log, "Forge Mod " + path() + "\n");
  ASSERT_EQ(forgeMods.size(), 1u);
  EXPECT_EQ(forgeMods[0].Mods.size(), 2u);
}

// With Forge first, its descriptor is already decoded when Fabric turns up, and must then leave
// neither a record nor a log line.
TEST_F(ReadMod, FabricWinsOverForgeInEitherOrder) {
  for (bool forgeFirst : {true, false}) {
    JarBuilder jar;
    if (forgeFirst) jar.deflated("META-INF/mods.toml", forgeText);
    jar.deflated("fabric.mod.json", fabricText);
    if (!forgeFirst) jar.deflated("META-INF/mods.toml", forgeText);
    EXPECT_EQ(shown(read(jar)), "Mod|1.0|fabric") << forgeFirst;
    EXPECT_EQ(log, "");  // no "Forge Mod" line when Fabric wins
  }
  EXPECT_TRUE(forgeMods.empty());
}

// The second descriptor has one table and no version. An empty version instead of 3.0, and one
// table instead of three, show that nothing of the first is carried over.
TEST_F(ReadMod, LastForgeDescriptorCountsAndStartsFresh) {
  JarBuilder jar;
  jar.deflated("META-INF/mods.toml", forgeText);
  jar.deflated("META-INF/mods.toml", "[[mods]]\ndisplayName = 'Later'\n");
  EXPECT_EQ(shown(read(jar)), "Later||forge");
  ASSERT_EQ(forgeMods.size(), 1u);
  EXPECT_EQ(forgeMods[0].Mods.size(), 1u);
}

// The TOML decodes, but without a [[mods]] table the jar counts as one with no descriptor: no
// loader, no record, no log line.
TEST_F(ReadMod, ForgeWithoutModTableIsUnsupported) {
  JarBuilder jar;
  jar.deflated("META-INF/mods.toml", "modLoader = 'javafml'\n");
  EXPECT_EQ(shown(read(jar)), "||");
  EXPECT_EQ(log, "");
  EXPECT_TRUE(forgeMods.empty());
}

// An entry counts only by its whole, case-sensitive path. A subfolder, a capital letter, a
// trailing slash or a jar inside the jar each rule it out.
TEST_F(ReadMod, DescriptorsElsewhereAreNotDescriptors) {
  JarBuilder jar;
  jar.deflated("META-INF/fabric.mod.json", fabricText);
  jar.deflated("Fabric.mod.json", fabricText);
  jar.deflated("fabric.mod.json/", "");
  JarBuilder nested;
  nested.stored("fabric.mod.json", fabricText);
  jar.stored("nested.jar", nested.bytes());
  EXPECT_EQ(shown(read(jar)), "||");
  EXPECT_TRUE(fabricMods.empty());
}

TEST_F(ReadMod, LineFeedsLeaveJsonButStayInToml) {
  JarBuilder jar;
  // JSON allows no raw line feed inside a string, so this decodes only because line feeds are
  // taken out first, which joins the two words.
  jar.stored("fabric.mod.json", "{\"name\": \"Two\nLines\",\n\"version\": \"1\"}");
  EXPECT_EQ(shown(read(jar)), "TwoLines|1|fabric");

  JarBuilder forge;
  forge.stored("META-INF/mods.toml", "[[mods]]\ndisplayName = \"\"\"Two\nLines\"\"\"\n");
  EXPECT_EQ(shown(read(forge)), "Two\nLines||forge");
}

// The fatal paths: each ends the process with its lines in order.
struct FatalCase {
  const char* label;
  std::function<void(JarBuilder&)> build;
  std::string expectedLog;  // a regular expression over the whole log, stamps included
};
// GoogleTest finds this overload by the argument's type and prints the label where it would
// otherwise dump the struct's bytes.
void PrintTo(const FatalCase& row, std::ostream* os) { *os << row.label; }

// Must stay above fatalCases, which reads it while being initialized: such variables in one source
// file are set up from top to bottom.
const std::string stamp = "[0-9/]{10} [0-9:]{8} ";
const FatalCase fatalCases[] = {
    {"EmptyFabricDescriptor", [](JarBuilder& jar) { jar.stored("fabric.mod.json", ""); },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FABRIC MOD\\] .+\n$"},
    {"FabricVersionIsANumber",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", R"({"version": 1})"); },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FABRIC MOD\\] .*version.*\n$"},
    {"CarriageReturnInsideAString",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", "{\"name\": \"a\r\nb\"}"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp + "\\[DECODE FABRIC MOD\\] .+\n$"},
    {"MalformedQuiltWritesThreeLines", [](JarBuilder& jar) { jar.stored("quilt.mod.json", "{"); },
     stamp + ".*/x\\.jar\n" + stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp +
         "\\[DECODE QUILT MOD\\] .+\n$"},
    {"MalformedForgeBeforeFabric",
     [](JarBuilder& jar) {
       // The missing bracket is fatal as soon as the entry is met, so the valid Fabric descriptor
       // after it, which would have won, is not reached.
       jar.stored("META-INF/mods.toml", "[[mods]\n");
       jar.stored("fabric.mod.json", fabricText);
     },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FORGE MOD\\] .+\n$"},
    {"ForgeVersionIsADate",
     [](JarBuilder& jar) { jar.stored("META-INF/mods.toml", "[[mods]]\nversion = 2024-01-01\n"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp + "\\[DECODE FORGE MOD\\] .+\n$"},
    {"RawLineBreakInTomlString",
     [](JarBuilder& jar) { jar.stored("META-INF/mods.toml", "[[mods]]\nversion = \"1\n2\"\n"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp + "\\[DECODE FORGE MOD\\] .+\n$"},
    {"BadCrcBeforeTheDescriptor",
     [](JarBuilder& jar) {
       jar.stored("a.txt", "hello").crc(0xDEADBEEF);  // [BAD CRC]
       jar.stored("fabric.mod.json", fabricText);
     },
     stamp + "\\[READ FROM\\] checksum error in entry a\\.txt\n$"},
    {"BadEntryAfterForgeWritesNoForgeLine",
     [](JarBuilder& jar) {
       // This descriptor is valid, but the walk fails before its end, so the checksum error is the
       // only line.
       jar.stored("META-INF/mods.toml", forgeText);
       jar.stored("a.txt", "hello").crc(0xDEADBEEF);  // [BAD CRC]
     },
     stamp + "\\[READ FROM\\] checksum error in entry a\\.txt\n$"},
    {"OversizedDescriptorIsRefusedBeforeInflating",
     [](JarBuilder& jar) {
       // 64 << 20 is 67108864, and one more gives the 67108865 of the expected line. The real data
       // is tiny, so only the size stated in the archive can cause the refusal.
       jar.deflated("fabric.mod.json", fabricText).uncompressedSize((uint64_t{64} << 20) + 1);
     },
     stamp + "\\[READ FROM\\] descriptor fabric\\.mod\\.json too large: 67108865 bytes.*\n$"},
};
class ReadModFatal : public ReadMod, public testing::WithParamInterface<FatalCase> {};
TEST_P(ReadModFatal, EndsTheRunWithItsLines) {
  JarBuilder jar;
  GetParam().build(jar);
  std::string jarPath = jar.writeTo(path());
  // The call runs in a child process, whose exit code and stderr are checked. read() would not do,
  // as its checks come after readMod returns. The "^" here and the "$" ending each pattern make
  // the match cover the whole log, so an extra line fails.
  EXPECT_EXIT(readMod(jarPath), testing::ExitedWithCode(1), "^" + GetParam().expectedLog);
}
TEST_F(ReadMod, PlainFileIsNotAZipArchive) {
  // Written directly because a FatalCase can only fill a JarBuilder, which produces an archive.
  writeFile(path(), "plain text, no archive");
  EXPECT_EXIT(readMod(path()), testing::ExitedWithCode(1),
              "^" + stamp + "\\[READ ZIP\\] not a ZIP archive: .*/x\\.jar\n$");
}

// The labels become part of the test names, so each must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ReadModFatal, testing::ValuesIn(fatalCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
