// mod_reader_test.cpp - the descriptor walk: which descriptor counts, what is logged, what is kept.
#include "run/mod_reader.h"

#include <gtest/gtest.h>

#include "mod/jar_descriptor.h"
#include "run/log.h"
#include "testing/test_util.h"
#include "testing/test_util_stderr.h"

namespace {

// Builds small jars in a scratch folder, reads them back and checks the mod found, the record
// kept, the lines logged and the way a failure ends the process. Jars that must be readable go
// through the fixture's read(), which captures standard error in this process and files the record
// under its loader. Jars that must fail go to readMod inside a death test, since that call ends
// the process. Tables of rows drive the larger groups, and the jar sits at one path, so each jar
// written replaces the one before it.
const std::string fabricText = R"({"id": "m", "name": "Mod", "version": "1.0"})";
// The four sample descriptors share no name or version (1.0, 2.0, 3.0, 4.0), so a result shows by
// itself which descriptor it came from.
const std::string quiltText =
    R"({"quilt_loader": {"id": "q", "version": "2.0", "metadata": {"name": "Quilted"}}})";
// The second table is there to be ignored: a result of "Second" or an id of "g" would mean that
// something other than Mods[0] was taken.
const std::string forgeText =
    "[[mods]]\nmodId = 'f'\nversion = '3.0'\ndisplayName = 'Forged'\n"
    "[[mods]]\nmodId = 'g'\nversion = '9'\ndisplayName = 'Second'\n";
const std::string neoForgeText =
    "[[mods]]\nmodId = 'n'\nversion = '4.0'\ndisplayName = 'NeoForged'\n";

// The captured log without its time stamps, "OPERANDS\n" a line.
std::string withoutStamps(const std::string& log) {
  std::string out;
  for (const LogLine& line : splitLog(log)) {
    // An expectation rather than an assertion: a line without a stamp fails the test, yet the loop
    // goes on and the caller still compares the whole log.
    EXPECT_TRUE(line.stamped) << line.stamp << line.message;
    out += line.message + "\n";
  }
  return out;
}

// Googletest makes a new fixture for each test, so the lists start empty and the folder is new.
// Within one test they behave differently: records pile up over several calls of read(), while the
// log and x.jar are those of the last call.
class ReadMod : public testing::Test {
 protected:
  // Writes `jar`, reads it, writes its lines as the run does, and checks that the archive was
  // closed again; the record read goes into the list of its loader.
  ModInfo read(const JarBuilder& jar) {
    std::string path = jar.writeTo(dir / "x.jar");
    // Counted after the jar is written and before it is opened, so that the later comparison
    // covers the read alone. The buffers live inside the lambda and are gone before the second
    // count.
    size_t fdsBefore = openFdCount();
    JarRead jarRead;
    log = withoutStamps(captureStderr([&] {
      JarBuffers buffers;
      jarRead = readJarAt(path, buffers);
      writeReadLines(standardErrorLog(), jarRead, path);
    }));
    // For readable jars only. When the read fails, readOpened returns before it sets the loader,
    // so the switch below files nothing and the ModInfo handed back is empty; the error's text
    // printed here is then what explains the later mismatches.
    EXPECT_FALSE(jarRead.err) << jarRead.err.text;
    EXPECT_EQ(openFdCount(), fdsBefore);
    switch (jarRead.loader) {
      case Loader::fabric:
        fabricMods.push_back(jarRead.kept);
        break;
      case Loader::quilt:
        quiltMods.push_back(jarRead.kept);
        break;
      case Loader::forge:
        forgeMods.push_back(jarRead.kept);
        break;
      case Loader::neoForge:
        neoForgeMods.push_back(jarRead.kept);
        break;
      // A jar without a counting descriptor adds to no list, which is how the tests tell "||" from
      // a mod whose fields are merely empty.
      case Loader::none:
        break;
    }
    return jarRead.mod;
  }
  std::vector<KeptMod> fabricMods, quiltMods, forgeMods, neoForgeMods;
  // The same place read() writes to. Tests of fatal paths write their jar here themselves, because
  // read() would report the error as a failure.
  std::string path() const { return dir / "x.jar"; }
  // The descriptor readMod decoded from the jar written last: the run keeps only the first
  // table's fields of it.
  JarDescriptor descriptor() const {
    // Opens x.jar a second time and goes straight to readJarDescriptor, since a JarRead holds one
    // mod and cannot show how many tables were decoded. A jar must have been written first, and
    // the answer is about the latest one.
    JarBuffers buffers;
    auto [archive, err] = openArchive(path(), &buffers);
    EXPECT_FALSE(err) << err.text;
    auto [jar, readErr] = readJarDescriptor(archive, buffers);
    EXPECT_FALSE(readErr) << readErr.text;
    return jar;
  }

  ScratchDir dir;
  std::string log;
};

// Shows a result as "name|version|loader", so that a mismatch prints all three.
std::string shown(const ModInfo& mod) { return mod.name + "|" + mod.version + "|" + mod.loader; }

TEST_F(ReadMod, FabricDescriptorStopsTheWalk) {
  JarBuilder jar;
  jar.deflated("a.class", "class A {}");
  jar.deflated("fabric.mod.json", fabricText);
  // The wrong checksum is a tripwire: read() fails on any error, so the test passes only if the
  // walk ended at fabric.mod.json. BadCrcBeforeTheDescriptor has the same damage ahead of the
  // descriptor, where it is fatal.
  jar.stored("b.class", "never read").crc(0xDEADBEEF);  // [BAD CRC], after the descriptor
  EXPECT_EQ(shown(read(jar)), "Mod|1.0|fabric");
  EXPECT_EQ(log, "");
  // An assertion, because the next line indexes the list: with no record the test must stop here
  // rather than read past the end of an empty vector.
  ASSERT_EQ(fabricMods.size(), 1u);
  EXPECT_EQ(fabricMods[0].id, "m");
}

// The second record gives the first one's local header, method, sizes and CRC-32 under a
// descriptor's name: it repeats that entry, whose bytes were read as a.class.
TEST_F(ReadMod, RecordRepeatingAnEntryUnderADescriptorNameIsNotRead) {
  JarBuilder jar;
  jar.stored("a.class", fabricText);
  // Offset 0 is the local header of a.class, the first entry written. Both entries hold the same
  // text by the same method, so the sizes and the CRC-32 agree and nothing but the name differs.
  jar.stored("fabric.mod.json", fabricText).localHeaderOffset(0);
  EXPECT_EQ(shown(read(jar)), "||");
  EXPECT_TRUE(fabricMods.empty());
}

TEST_F(ReadMod, EmptyFabricObjectIsStillAFabricMod) {
  JarBuilder jar;
  jar.stored("fabric.mod.json", "{}");
  // The loader is set by the descriptor's presence, not by its contents: "||fabric" is a Fabric
  // mod with nothing declared, whereas "||" is no mod at all. With the id empty too, there is
  // nothing to stand in for the name.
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

TEST_F(ReadMod, ForgeCountsOnlyAtTheEndAndGivesTheFirstTable) {
  JarBuilder jar;
  jar.deflated("META-INF/mods.toml", forgeText);
  // An entry after the descriptor, so that the walk has something left to pass before the Forge
  // descriptor counts.
  jar.deflated("z.class", "class Z {}");
  EXPECT_EQ(shown(read(jar)), "Forged|3.0|forge");
  EXPECT_EQ(log, "Forge Mod " + path() + "\n");
  ASSERT_EQ(forgeMods.size(), 1u);
  EXPECT_EQ(forgeMods[0].id, "f");
  // Both tables are decoded even though the result and the record take their fields from the first
  // alone.
  EXPECT_EQ(descriptor().forge.Mods.size(), 2u);
}

// The name must match in full and in case. The decoys are a subfolder, a capital letter, a folder
// entry with a trailing slash, and a jar within the jar, whose own descriptor must not be found.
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
  // The \n here are real line feeds in the file, one of them inside a string, where JSON forbids
  // it. The reader drops them, so the halves join without a space as "TwoLines".
  jar.stored("fabric.mod.json", "{\"name\": \"Two\nLines\",\n\"version\": \"1\"}");
  EXPECT_EQ(shown(read(jar)), "TwoLines|1|fabric");

  JarBuilder forge;
  // A multi-line TOML string may hold a line feed, so here it belongs to the name and must
  // survive. No version or id is given, hence the empty middle field.
  forge.stored("META-INF/mods.toml", "[[mods]]\ndisplayName = \"\"\"Two\nLines\"\"\"\n");
  EXPECT_EQ(shown(read(forge)), "Two\nLines||forge");
}

// A text that decodes as it is is not copied; one that fails with a line feed in it must still
// decode as the text without line feeds, wherever the line feed splits a token.
TEST_F(ReadMod, LineFeedsInsideTokensVanishToo) {
  // Dropping the line feeds gives 12, true, "name" and 1.5e3. Putting a space in their place would
  // break each row: three would no longer be JSON, and the third would have a key "na me" and so
  // no name. The value of "x" is not used but must still be well formed.
  for (const char* text : {
           "{\"x\": 1\n2, \"name\": \"A\"}",       // inside a number
           "{\"x\": tr\nue, \"name\": \"A\"}",     // inside a literal
           "{\"x\": [1,\n2], \"na\nme\": \"A\"}",  // inside a key
           "{\"x\": 1\n.5e\n3, \"name\":\n\"A\"}\n",
       }) {
    JarBuilder jar;
    jar.stored("fabric.mod.json", text);
    EXPECT_EQ(shown(read(jar)), "A||fabric") << text;
  }
}

// Which descriptor counts when a jar holds several, and the list its record goes to.
struct WalkCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> entries;  // name, data; in directory order
  std::string expected;                                      // "name|version|loader"
  // The words before the path; the test adds the path and the line end. Empty means that nothing
  // at all may be logged.
  std::string expectedLog;                                   // OPERANDS, stamps stripped
  size_t forgeTables = 0;  // when not 0, the tables of the Forge record kept
};
// Googletest finds this by the argument's type, so it must stay in the namespace of WalkCase.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const WalkCase& row, std::ostream* os) { *os << row.label; }

// The tables copy these strings while they are initialised, and that runs in the order of
// definition within a source file. A string moved below a table that uses it would be copied
// before it was constructed.
const std::string forgeEntry = "META-INF/mods.toml", neoForgeEntry = "META-INF/neoforge.mods.toml";
// The rows fix two rules. A Fabric or Quilt descriptor ends the walk where it stands, which is why
// texts that cannot be decoded, such as "never read [", may follow it. A Forge or NeoForge
// descriptor only replaces the one before it and counts if the walk reaches the end, so {NeoForge,
// Forge} gives "Forged" and {Forge, Fabric} gives "Mod".
const WalkCase walkCases[] = {
    {"NeoForgeAlone", {{neoForgeEntry, neoForgeText}}, "NeoForged|4.0|neoforge", "NeoForge Mod"},
    {"ForgeThenNeoForge",
     {{forgeEntry, forgeText}, {neoForgeEntry, neoForgeText}},
     "NeoForged|4.0|neoforge",
     "NeoForge Mod"},
    {"NeoForgeThenForge",
     {{neoForgeEntry, neoForgeText}, {forgeEntry, forgeText}},
     "Forged|3.0|forge",
     "Forge Mod"},
    {"LastOfSeveralNeoForgeStartsFresh",
     {{neoForgeEntry, neoForgeText},
      {forgeEntry, forgeText},
      {neoForgeEntry, "[[mods]]\nmodId = 'later'\n"}},
     "later||neoforge",
     "NeoForge Mod"},
    {"LastWithoutModTableLeavesNone",  // the earlier, usable descriptor does not come back
     {{neoForgeEntry, neoForgeText}, {forgeEntry, "modLoader = 'javafml'\n"}},
     "||",
     ""},
    {"NeoForgeThenFabric",
     {{neoForgeEntry, neoForgeText}, {"fabric.mod.json", fabricText}},
     "Mod|1.0|fabric",
     ""},
    {"FabricThenNeoForge",
     {{"fabric.mod.json", fabricText}, {neoForgeEntry, "never read ["}},
     "Mod|1.0|fabric",
     ""},
    {"NeoForgeForgeThenQuilt",
     {{neoForgeEntry, neoForgeText}, {forgeEntry, forgeText}, {"quilt.mod.json", quiltText}},
     "Quilted|2.0|quilt",
     ""},
    {"QuiltThenFabricThenNeoForge",
     {{"quilt.mod.json", quiltText}, {"fabric.mod.json", "never read"}, {neoForgeEntry, "["}},
     "Quilted|2.0|quilt",
     ""},
    {"ForgeThenFabric",
     {{forgeEntry, forgeText}, {"fabric.mod.json", fabricText}},
     "Mod|1.0|fabric",
     ""},  // no "Forge Mod" line when Fabric wins
    {"FabricThenForge",
     {{"fabric.mod.json", fabricText}, {forgeEntry, forgeText}},
     "Mod|1.0|fabric",
     ""},
    {"LastForgeStartsFresh",  // its record holds the later descriptor's one table alone
     {{forgeEntry, forgeText}, {forgeEntry, "[[mods]]\ndisplayName = 'Later'\n"}},
     "Later||forge",
     "Forge Mod",
     1},
    {"ForgeWithoutModTable", {{forgeEntry, "modLoader = 'javafml'\n"}}, "||", ""},
    {"QuiltLineFeedInAString",  // removed, as from Fabric's JSON
     {{"quilt.mod.json",
       "{\"quilt_loader\": {\"id\": \"q\", \"version\": \"2\",\n"
       "\"metadata\": {\"name\": \"Two\nLines\"}}}"}},
     "TwoLines|2|quilt",
     ""},
    {"NeoForgeElsewhereIsNotADescriptor",
     {{forgeEntry, forgeText},
      {"neoforge.mods.toml", neoForgeText},
      {"META-INF/NeoForge.mods.toml", neoForgeText}},
     "Forged|3.0|forge",
     "Forge Mod"},
};
class ReadModWalk : public ReadMod, public testing::WithParamInterface<WalkCase> {};
TEST_P(ReadModWalk, ChoosesTheCountingDescriptor) {
  JarBuilder jar;
  jar.deflated("a.class", "class A {}");
  // A row may give the same name twice, as LastForgeStartsFresh does, and both entries must reach
  // the jar in the row's order, since that order is what is being tested.
  for (const auto& [name, data] : GetParam().entries) jar.deflated(name, data);
  ModInfo mod = read(jar);
  EXPECT_EQ(shown(mod), GetParam().expected);
  EXPECT_EQ(log,
            GetParam().expectedLog.empty() ? "" : GetParam().expectedLog + " " + path() + "\n");
  // One record, in the list of the loader that counted; none for an unsupported jar.
  EXPECT_EQ(fabricMods.size(), mod.loader == "fabric" ? 1u : 0u);
  EXPECT_EQ(quiltMods.size(), mod.loader == "quilt" ? 1u : 0u);
  EXPECT_EQ(forgeMods.size(), mod.loader == "forge" ? 1u : 0u);
  EXPECT_EQ(neoForgeMods.size(), mod.loader == "neoforge" ? 1u : 0u);
  // Left at 0, the count is not checked. LastForgeStartsFresh expects 1: its first descriptor has
  // two tables and its second has one, so adding the later to the earlier would give 3.
  if (GetParam().forgeTables != 0) {
    EXPECT_EQ(descriptor().forge.Mods.size(), GetParam().forgeTables);
  }
}
// The label becomes part of the test's name, so within a table it must be unique and made of
// letters, digits and underscores; googletest refuses others.
INSTANTIATE_TEST_SUITE_P(Cases, ReadModWalk, testing::ValuesIn(walkCases),
                         [](const auto& row) { return std::string(row.param.label); });

// ${file.jarVersion} in a Forge-style version takes the manifest's Implementation-Version.
struct JarVersionCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> entries;  // name, data; in directory order
  std::string expected;                                      // "name|version|loader"
};
void PrintTo(const JarVersionCase& row, std::ostream* os) { *os << row.label; }

const std::string manifestEntry = "META-INF/MANIFEST.MF";
// CRLF line ends with a blank line to close the section. Other rows end their lines with a bare
// line feed, so both forms must be understood.
const std::string manifest = "Manifest-Version: 1.0\r\nImplementation-Version: 12.0.0.10\r\n\r\n";
// The version is pasted unescaped into a TOML literal string, so it must hold no single quote or
// line break; "${...}" passes through as it is. Each result is one whole table, so two joined
// together make a descriptor of two mods.
std::string forgeWithVersion(const std::string& version) {
  return "[[mods]]\nmodId = 'clumps'\nversion = '" + version + "'\ndisplayName = 'Clumps'\n";
}
const JarVersionCase jarVersionCases[] = {
    {"ManifestBeforeTheDescriptor",
     {{manifestEntry, manifest}, {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|12.0.0.10|forge"},
    {"ManifestAfterTheDescriptor",
     {{forgeEntry, forgeWithVersion("${file.jarVersion}")}, {manifestEntry, manifest}},
     "Clumps|12.0.0.10|forge"},
    {"NeoForge",
     {{manifestEntry, manifest}, {neoForgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|12.0.0.10|neoforge"},
    {"EveryOccurrence",
     {{manifestEntry, manifest},
      {forgeEntry, forgeWithVersion("${file.jarVersion}+${file.jarVersion}")}},
     "Clumps|12.0.0.10+12.0.0.10|forge"},
    {"OtherPlaceholdersStay",
     {{manifestEntry, manifest},
      {forgeEntry, forgeWithVersion("${global.mcVersion}-${file.jarVersion}")}},
     "Clumps|${global.mcVersion}-12.0.0.10|forge"},
    {"ValueIsNotExpandedAgain",
     {{manifestEntry, "Implementation-Version: ${file.jarVersion}.1\n"},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|${file.jarVersion}.1|forge"},
    {"NoManifest",
     {{forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|${file.jarVersion}|forge"},
    {"ManifestWithoutTheAttribute",
     {{manifestEntry, "Manifest-Version: 1.0\n"},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|${file.jarVersion}|forge"},
    {"LastManifestCounts",
     {{manifestEntry, manifest},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")},
      {manifestEntry, "Manifest-Version: 1.0\n"}},
     "Clumps|${file.jarVersion}|forge"},
    {"ManifestNameInAnyCase",  // as JarFile finds it
     {{"META-INF/manifest.mf", manifest}, {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|12.0.0.10|forge"},
    {"LastManifestInAnyCaseCounts",
     {{manifestEntry, "Implementation-Version: 1\n"},
      {"Meta-Inf/Manifest.mf", "Implementation-Version: 2\n"},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|2|forge"},
    {"ManifestsUnterminatedLastLineIsDropped",
     {{manifestEntry, "Implementation-Version: 1.2"},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|${file.jarVersion}|forge"},
    {"ManifestElsewhereIsNotTheManifest",
     {{"MANIFEST.MF", manifest},
      {"META-INF/jars/MANIFEST.MF", manifest},
      {forgeEntry, forgeWithVersion("${file.jarVersion}")}},
     "Clumps|${file.jarVersion}|forge"},
    {"FabricVersionIsLeftAlone",
     {{manifestEntry, manifest},
      {"fabric.mod.json", R"({"name": "F", "version": "${file.jarVersion}"})"}},
     "F|${file.jarVersion}|fabric"},
};
class ReadModJarVersion : public ReadMod, public testing::WithParamInterface<JarVersionCase> {};
TEST_P(ReadModJarVersion, TakesTheManifestsVersion) {
  JarBuilder jar;
  for (const auto& [name, data] : GetParam().entries) jar.deflated(name, data);
  EXPECT_EQ(shown(read(jar)), GetParam().expected);
}
INSTANTIATE_TEST_SUITE_P(Cases, ReadModJarVersion, testing::ValuesIn(jarVersionCases),
                         [](const auto& row) { return std::string(row.param.label); });

TEST_F(ReadMod, RecordHoldsTheVersionOfTheFirstTableOnly) {
  JarBuilder jar;
  jar.deflated(manifestEntry, manifest);
  jar.deflated(forgeEntry,
               forgeWithVersion("${file.jarVersion}") + forgeWithVersion("${file.jarVersion}"));
  EXPECT_EQ(shown(read(jar)), "Clumps|12.0.0.10|forge");
  ASSERT_EQ(forgeMods.size(), 1u);
  // The record must hold the version after replacement, as the result does, not the text the
  // descriptor declared.
  EXPECT_EQ(forgeMods[0].version, "12.0.0.10");
  const JarDescriptor decoded = descriptor();
  ASSERT_EQ(decoded.forge.Mods.size(), 2u);
  EXPECT_EQ(decoded.forge.Mods[0].Version, "12.0.0.10");
  EXPECT_EQ(decoded.forge.Mods[1].Version, "${file.jarVersion}");  // not the counting mod
}

// A manifest over the descriptor limit is read and checked but not kept, so it gives no version,
// and, being the last one met, it leaves none from an earlier manifest either.
TEST_F(ReadMod, OversizedManifestIsCheckedButGivesNoVersion) {
  std::string large = "Implementation-Version: 9\n";
  large.resize((size_t{64} << 20) + 1, ' ');
  JarBuilder jar;
  jar.deflated(manifestEntry, manifest);
  jar.deflated(forgeEntry, forgeWithVersion("${file.jarVersion}"));
  jar.stored(manifestEntry, large);  // stored: deflating 64 MiB would only slow the test
  EXPECT_EQ(shown(read(jar)), "Clumps|${file.jarVersion}|forge");

  JarBuilder damaged;  // still read in full: its bad CRC-32 ends the run
  // A version without a placeholder, so the manifest is not needed for the result, and its
  // checksum must be verified all the same.
  damaged.deflated(forgeEntry, forgeWithVersion("1"));
  damaged.stored(manifestEntry, large).crc(0xDEADBEEF);  // [BAD CRC]
  std::string damagedPath = damaged.writeTo(path());
  // The statement runs in a child process, which readMod ends with status 1; the jar was written
  // before, by the parent.
  EXPECT_EXIT(readMod(damagedPath), testing::ExitedWithCode(1),
              stderrMatches(
                  "\\[READ FROM\\] .*/x\\.jar: checksum error in entry META-INF/MANIFEST\\.MF\n$"));
}

// Without a display name the id stands in, in the result and in the record kept.
struct FallbackCase {
  const char* label;
  std::string entryName, text;
  std::string expected;  // "name|version|loader"
};
void PrintTo(const FallbackCase& row, std::ostream* os) { *os << row.label; }

const FallbackCase fallbackCases[] = {
    {"FabricWithoutName", "fabric.mod.json", R"({"id": "m", "version": "1"})", "m|1|fabric"},
    {"FabricEmptyName", "fabric.mod.json", R"({"id": "m", "name": "", "version": "1"})",
     "m|1|fabric"},
    {"FabricWithoutNameOrId", "fabric.mod.json", R"({"version": "1"})", "|1|fabric"},
    {"QuiltWithoutMetadata", "quilt.mod.json", R"({"quilt_loader": {"id": "q", "version": "2"}})",
     "q|2|quilt"},
    {"QuiltEmptyName", "quilt.mod.json",
     R"({"quilt_loader": {"id": "q", "version": "2", "metadata": {"name": ""}}})", "q|2|quilt"},
    {"ForgeWithoutDisplayName", forgeEntry, "[[mods]]\nmodId = 'f'\nversion = '3'\n", "f|3|forge"},
    {"NeoForgeEmptyDisplayName", neoForgeEntry, "[[mods]]\nmodId = 'n'\ndisplayName = ''\n",
     "n||neoforge"},
    // A name that the file name loses whole stands for no name: "-1.jar" is what the id avoids.
    {"FabricNameOfRemovedCharacters", "fabric.mod.json",
     R"({"id": "m", "name": "<>:|\"/;*", "version": "1"})", "m|1|fabric"},
    {"QuiltNameOfQuestionMarks", "quilt.mod.json",
     R"({"quilt_loader": {"id": "q", "version": "2", "metadata": {"name": "???"}}})", "q|2|quilt"},
    {"ForgeNameOfControlCharacters", forgeEntry,
     "[[mods]]\nmodId = 'f'\nversion = '3'\ndisplayName = \"\\u0007\\u001F\\u007F\"\n",
     "f|3|forge"},
    {"NameKeepingOneCharacterKept", "fabric.mod.json",
     R"({"id": "m", "name": "?\u0080?", "version": "1"})", "?\xC2\x80?|1|fabric"},
    {"ForgeIdOfTheFirstTableOnly", forgeEntry, "[[mods]]\nversion = '3'\n[[mods]]\nmodId = 'g'\n",
     "|3|forge"},
};
class ReadModFallback : public ReadMod, public testing::WithParamInterface<FallbackCase> {};
TEST_P(ReadModFallback, NamesTheModByItsId) {
  JarBuilder jar;
  jar.deflated(GetParam().entryName, GetParam().text);
  ModInfo mod = read(jar);
  EXPECT_EQ(shown(mod), GetParam().expected);
  // The record kept holds the name the jar is named by; for Fabric the removal pass reads it.
  std::string kept = mod.loader == "fabric"  ? fabricMods.at(0).name
                     : mod.loader == "quilt" ? quiltMods.at(0).name
                     : mod.loader == "forge" ? forgeMods.at(0).name
                                             : neoForgeMods.at(0).name;
  // Guards the order inside readOpened's keep: the record's copy is made before the name is moved
  // into the result, and the other way round it would be taken from a moved-from string. The two
  // are equal here because these names are short enough for keptText to leave them alone.
  EXPECT_EQ(kept, mod.name);
}
INSTANTIATE_TEST_SUITE_P(Cases, ReadModFallback, testing::ValuesIn(fallbackCases),
                         [](const auto& row) { return std::string(row.param.label); });

// The fatal paths: each ends the process with its lines in order.
struct FatalCase {
  const char* label;
  // A function rather than a list of entries, because some rows need the builder's own settings,
  // such as a wrong checksum or a false size.
  std::function<void(JarBuilder&)> build;
  std::string expectedLog;  // a regular expression over the whole log, stamps included
};
void PrintTo(const FatalCase& row, std::ostream* os) { *os << row.label; }

// A regular expression, not a literal: ten digits or slashes, a space, eight digits or colons, a
// space. The rows repeat it for each line, so they also fix how many lines are written.
const std::string stamp = "[0-9/]{10} [0-9:]{8} ";
// Decode errors take a line naming the jar before the fatal one, and Quilt one more before that;
// other errors name the jar in their own text. Offsets count the text after line feeds are
// dropped: in TrailingTextAfterLineFeeds the object fills offsets 0 to 15, so 'x' is at 16, not
// 18.
const FatalCase fatalCases[] = {
    {"EmptyFabricDescriptor", [](JarBuilder& jar) { jar.stored("fabric.mod.json", ""); },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FABRIC MOD\\] .+\n$"},
    {"FabricVersionIsANumber",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", R"({"version": 1})"); },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FABRIC MOD\\] .*version.*\n$"},
    // Offsets count the text without its line feeds: 9, not 11.
    {"ErrorOffsetWithoutLineFeeds",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", "{\n\"name\":\n 1}"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp +
         "\\[DECODE FABRIC MOD\\] cannot decode number into field name at offset 9\n$"},
    {"TrailingTextAfterLineFeeds",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", "{\"version\": \"1\"}\n\nx"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp +
         "\\[DECODE FABRIC MOD\\] invalid character 'x' after top-level value at offset 16\n$"},
    {"CarriageReturnInsideAString",
     [](JarBuilder& jar) { jar.stored("fabric.mod.json", "{\"name\": \"a\r\nb\"}"); },
     stamp + "\\[DECODE ERROR\\] .*\n" + stamp + "\\[DECODE FABRIC MOD\\] .+\n$"},
    {"MalformedQuiltWritesThreeLines", [](JarBuilder& jar) { jar.stored("quilt.mod.json", "{"); },
     stamp + ".*/x\\.jar\n" + stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp +
         "\\[DECODE QUILT MOD\\] .+\n$"},
    {"MalformedForgeBeforeFabric",
     [](JarBuilder& jar) {
       // The header lacks a bracket. Though a Fabric descriptor follows that would have replaced
       // this one, the error is fatal where it is met: decoding is not put off until the
       // descriptor is known to count.
       jar.stored("META-INF/mods.toml", "[[mods]\n");
       jar.stored("fabric.mod.json", fabricText);
     },
     stamp + "\\[DECODE ERROR\\] .*/x\\.jar\n" + stamp + "\\[DECODE FORGE MOD\\] .+\n$"},
    {"MalformedNeoForgeBeforeFabric",
     [](JarBuilder& jar) {
       // Sound TOML but the wrong type: the version must be a string, and a number is not
       // converted.
       jar.stored("META-INF/neoforge.mods.toml", "[[mods]]\nversion = 1\n");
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
       // Not a descriptor, yet its bytes are checked as the walk passes, so the damage is found
       // before the good descriptor behind it is reached.
       jar.stored("a.txt", "hello").crc(0xDEADBEEF);  // [BAD CRC]
       jar.stored("fabric.mod.json", fabricText);
     },
     stamp + "\\[READ FROM\\] .*/x\\.jar: checksum error in entry a\\.txt\n$"},
    {"BadEntryAfterForgeWritesNoForgeLine",
     [](JarBuilder& jar) {
       jar.stored("META-INF/mods.toml", forgeText);
       // The descriptor has been decoded by now, but writeReadLines returns on an error before it
       // would write "Forge Mod", so the log holds the fatal line alone.
       jar.stored("a.txt", "hello").crc(0xDEADBEEF);  // [BAD CRC]
     },
     stamp + "\\[READ FROM\\] .*/x\\.jar: checksum error in entry a\\.txt\n$"},
    {"OversizedDescriptorIsRefusedBeforeInflating",
     [](JarBuilder& jar) {
       // The data is the short, valid sample; only the declared size, 67108865, is over the limit.
       // The refusal therefore rests on what the directory states.
       jar.deflated("fabric.mod.json", fabricText).uncompressedSize((uint64_t{64} << 20) + 1);
     },
     stamp + "\\[READ FROM\\] .*/x\\.jar: descriptor fabric\\.mod\\.json too large: 67108865 "
             "bytes.*\n$"},
    {"OversizedNeoForgeDescriptorIsRefusedBeforeInflating",
     [](JarBuilder& jar) {
       jar.deflated("META-INF/neoforge.mods.toml", neoForgeText)
           .uncompressedSize((uint64_t{64} << 20) + 1);
     },
     stamp +
         "\\[READ FROM\\] .*/x\\.jar: descriptor META-INF/neoforge\\.mods\\.toml too large: .*\n$"},
};
class ReadModFatal : public ReadMod, public testing::WithParamInterface<FatalCase> {};
TEST_P(ReadModFatal, EndsTheRunWithItsLines) {
  JarBuilder jar;
  GetParam().build(jar);
  std::string jarPath = jar.writeTo(path());
  EXPECT_EXIT(readMod(jarPath), testing::ExitedWithCode(1),
              stderrMatches("^" + GetParam().expectedLog));
}
TEST_F(ReadMod, FileWithoutAnEndRecordIsNotAZipArchive) {
  // Neither text holds an end record. The error comes from opening, so it already names the path
  // and gets no prefix, and no decode line goes before it.
  for (const char* text : {"plain text, no archive", ""}) {  // "": a jar of 0 bytes
    writeFile(path(), text);
    EXPECT_EXIT(readMod(path()), testing::ExitedWithCode(1),
                stderrMatches("^" + stamp + "\\[READ ZIP\\] not a ZIP archive: .*/x\\.jar\n$"))
        << text;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadModFatal, testing::ValuesIn(fatalCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
