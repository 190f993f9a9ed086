// legacy_test.cpp - Forge 1.7.10 to 1.12.2 jars end to end: named by mcmod.info and their @Mod
// classes, coremods kept, a class that does not parse refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "mod_jars.h"
#include "testing/class_file_writer.h"
#include "tool_run.h"

namespace {

using Lines = std::vector<std::string>;
using Entries = std::vector<std::pair<std::string, std::string>>;

std::string info(const std::string& id, const std::string& name, const std::string& version) {
  return R"({"modid": ")" + id + R"(", "name": ")" + name + R"(", "version": ")" + version +
         R"("})";
}

std::string modClass(const std::string& id, const std::string& name, const std::string& version,
                     std::string_view type = forgeModType) {
  return modClassFile(type, id, name, version);
}

// A class that names the annotation's type in its constant pool alone, or carries @Mod among
// its invisible annotations: the byte search matches, and the class names no mod.
std::string classNamingTheType(bool asInvisibleAnnotation) {
  ClassFileWriter writer("a/A");
  if (!asInvisibleAnnotation) {
    writer.utf8(forgeModType);
    return writer.bytes();
  }
  const AnnotationElement id{"modid", ElementValue::string("a")};
  writer.annotations({Annotation{std::string(forgeModType), {id}}}, false);
  return writer.bytes();
}

const std::string coremodManifest = "Manifest-Version: 1.0\r\nFMLCorePlugin: a.Plugin\r\n\r\n";
const std::string tweakerManifest = "Manifest-Version: 1.0\r\nTweakClass: a.Tweaker\r\n\r\n";

std::string manifestVersion(const std::string& version) {
  return "Manifest-Version: 1.0\r\nImplementation-Version: " + version + "\r\n\r\n";
}

struct LegacyCase {
  const char* label;
  Entries entries;  // of a.jar, in directory order
  Lines lines;      // after "Forge Mod ./mods/a.jar" unless the first line says otherwise
};

const LegacyCase legacyCases[] = {
    {"ListForm",
     {{"mcmod.info", "[" + info("a", "Alpha", "1.0") + "]"}},
     {"a.jar >> Alpha-1.0.jar"}},
    {"WrapperForm",
     {{"mcmod.info", R"({"modListVersion": 2, "modList": [)" + info("a", "Alpha", "1.0") + "]}"}},
     {"a.jar >> Alpha-1.0.jar"}},
    {"SingleObjectForm", {{"mcmod.info", info("a", "Alpha", "1.0")}}, {"a.jar >> Alpha-1.0.jar"}},
    {"LenientForm",
     {{"mcmod.info", "[{modid: a, 'name': 'Alpha', version: 1.0}]"}},
     {"a.jar >> Alpha-1.0.jar"}},
    {"WithoutClassesTheFirstEntry",
     {{"mcmod.info", "[" + info("a", "Alpha", "1.0") + "," + info("b", "Beta", "2.0") + "]"}},
     {"a.jar >> Alpha-1.0.jar"}},
    // BuildCraft's mcmod.info lists its library first.
    {"TheEntryOfTheClassNotTheFirst",
     {{"buildcraft/core/BCCore.class", modClass("buildcraftcore", "BuildCraft", "7.99.24")},
      {"mcmod.info", "[" + info("buildcraftlib", "BuildCraft Lib", "7.99.24") + "," +
                         info("buildcraftcore", "BuildCraft", "7.99.24") + "]"}},
     {"a.jar >> BuildCraft-7.99.24.jar"}},
    {"CpwPackageAndNoMcmodInfo",
     {{"a/A.class", modClass("a", "Old Alpha", "1.7.10-2", cpwModType)}},
     {"a.jar >> Old Alpha-1.7.10-2.jar"}},
    {"NetPackageAndAnEntryThatNamesNoClass",
     {{"mcmod.info", "[" + info("${modId}", "${modName}", "${version}") + "]"},
      {"mezz/jei/JustEnoughItems.class", modClass("jei", "Just Enough Items", "4.16.1")}},
     {"a.jar >> Just Enough Items-4.16.1.jar"}},
    // Of two classes, the first entry naming either picks: here the later class.
    {"MultiModJar",
     {{"a/A.class", modClass("a", "", "1")},
      {"b/B.class", modClass("b", "", "2")},
      {"mcmod.info", "[" + info("b", "Beta", "") + "," + info("a", "Alpha", "") + "]"}},
     {"a.jar >> Beta-2.jar"}},
    {"MultiModJarWithoutEntriesTheFirstClass",
     {{"a/A.class", modClass("a", "Alpha", "1")}, {"b/B.class", modClass("b", "Beta", "2")}},
     {"a.jar >> Alpha-1.jar"}},
    {"VersionFromVersionProperties",
     {{"a/A.class", modClass("a", "Alpha", "@VERSION@")},
      {"version.properties", "# built\na.version=3.1\n"},
      {"mcmod.info", "[" + info("a", "Alpha", "${version}") + "]"}},
     {"a.jar >> Alpha-3.1.jar"}},
    {"VersionFromTheEntry",
     {{"a/A.class", modClass("a", "Alpha", "")},
      {"version.properties", "b.version=9\n"},
      {"mcmod.info", "[" + info("a", "Alpha", "4.2") + "]"}},
     {"a.jar >> Alpha-4.2.jar"}},
    {"VersionFromTheManifest",
     {{"META-INF/MANIFEST.MF", manifestVersion("5.0")},
      {"a/A.class", modClass("a", "Alpha", "$version")},
      {"mcmod.info", "[" + info("a", "Alpha", "ANT:VERSION") + "]"}},
     {"a.jar >> Alpha-5.0.jar"}},
    {"PlaceholderEverywhere",
     {{"META-INF/MANIFEST.MF", manifestVersion("${version}")},
      {"a/A.class", modClass("a", "Alpha", "@VERSION@")},
      {"mcmod.info", "[" + info("a", "Alpha", "${version}") + "]"}},
     {"keep a.jar: its version is a placeholder (@VERSION@)"}},
    {"NoVersionAnywhere",
     {{"mcmod.info", "[" + info("a", "Alpha", "") + "]"}},
     {"keep a.jar: its version is a placeholder ()"}},
    {"Coremod",
     {{"META-INF/MANIFEST.MF", coremodManifest},
      {"mcmod.info", "[" + info("a", "Alpha", "1.0") + "]"}},
     {"keep a.jar: a coremod, whose file name sets its load order"}},
    {"Tweaker",
     {{"META-INF/MANIFEST.MF", tweakerManifest}, {"a/A.class", modClass("a", "Alpha", "1.0")}},
     {"keep a.jar: a coremod, whose file name sets its load order"}},
    {"McmodInfoOutsideTheRootIsNoDescriptor",
     {{"assets/a/mcmod.info", "[" + info("a", "Alpha", "1.0") + "]"}},
     {"Unsupported Loader a.jar"}},
    // A jar for both game versions is named by its later loader's descriptor.
    {"LaterDescriptorWins",
     {{"mcmod.info", "[" + info("a", "Old", "1.0") + "]"},
      {"a/A.class", modClass("a", "Old", "1.0")},
      {"META-INF/mods.toml", "[[mods]]\nmodId='a'\nversion='2.0'\ndisplayName='New'\n"}},
     {"a.jar >> New-2.0.jar"}},
    // A class naming the annotation only in a string is not a mod class.
    {"TypeInThePoolAlone",
     {{"a/A.class", classNamingTheType(false)}},
     {"Unsupported Loader a.jar"}},
    {"InvisibleAnnotation",
     {{"a/A.class", classNamingTheType(true)}},
     {"Unsupported Loader a.jar"}},
};

void PrintTo(const LegacyCase& row, std::ostream* os) { *os << row.label; }

class LegacyJar : public ModsFolderTest, public testing::WithParamInterface<LegacyCase> {};
TEST_P(LegacyJar, IsNamedAsForgeBindsIt) {
  const LegacyCase& row = GetParam();
  JarBuilder jar;
  for (const auto& [name, bytes] : row.entries) jar.deflated(name, bytes);
  jar.writeTo(at("a.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  Lines lines;
  if (!row.lines[0].starts_with("Unsupported")) lines.push_back("Forge Mod ./mods/a.jar");
  for (const std::string& line : row.lines) {
    lines.push_back(line.starts_with("Unsupported") ? line : "[RENAME MOD] " + line);
  }
  EXPECT_EQ(result.lines, lines);
}
INSTANTIATE_TEST_SUITE_P(Cases, LegacyJar, testing::ValuesIn(legacyCases),
                         [](const auto& row) { return std::string(row.param.label); });

using LegacyForge = ModsFolderTest;

// FML logs an mcmod.info it cannot parse and loads the jar by its classes.
TEST_F(LegacyForge, RefusedMcmodInfoIsPassedOverForTheClass) {
  JarBuilder jar;
  jar.deflated("mcmod.info", "[{\"modid\": \"a\"}] ]");
  jar.deflated("a/A.class", modClass("a", "Alpha", "1.0"));
  jar.writeTo(at("a.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  ASSERT_EQ(result.lines.size(), 3u) << result.err;
  EXPECT_TRUE(
      result.lines[0].starts_with("[DECODE FORGE MOD] ./mods/a.jar: mcmod.info passed over: "))
      << result.lines[0];
  EXPECT_EQ(result.lines[1], "Forge Mod ./mods/a.jar");
  EXPECT_EQ(result.lines[2], "[RENAME MOD] a.jar >> Alpha-1.0.jar");
}

// A class that carries the annotation's type but breaks off where the annotation is read.
TEST_F(LegacyForge, MalformedClassIsRefusedByName) {
  std::string broken = modClass("a", "Alpha", "1.0");
  broken.resize(broken.size() - 3);
  JarBuilder jar;
  jar.deflated("mcmod.info", "[" + info("a", "Alpha", "1.0") + "]");
  jar.deflated("a/A.class", broken);
  jar.writeTo(at("a.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 1);
  ASSERT_EQ(result.lines.size(), 1u) << result.err;
  EXPECT_TRUE(result.lines[0].starts_with("[DECODE FORGE MOD] ./mods/a.jar: class a/A.class: "))
      << result.lines[0];
}

// A stored class is searched as a deflated one is.
TEST_F(LegacyForge, StoredClassNamesTheJar) {
  JarBuilder jar;
  jar.stored("a/A.class", modClass("a", "Alpha", "1.0"));
  jar.writeTo(at("a.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, (Lines{"Forge Mod ./mods/a.jar", "[RENAME MOD] a.jar >> Alpha-1.0.jar"}));
}

// Only Fabric jars are outdated by another: two versions of a legacy mod both stay.
TEST_F(LegacyForge, TakesNoPartInTheRemovalPass) {
  JarBuilder older, newer;
  older.deflated("mcmod.info", "[" + info("a", "Alpha", "1.0") + "]");
  newer.deflated("mcmod.info", "[" + info("a", "Alpha", "2.0") + "]");
  older.writeTo(at("a.jar"));
  newer.writeTo(at("b.jar"));
  ToolRun result = run();
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.lines, (Lines{"Forge Mod ./mods/a.jar", "[RENAME MOD] a.jar >> Alpha-1.0.jar",
                                 "Forge Mod ./mods/b.jar", "[RENAME MOD] b.jar >> Alpha-2.0.jar"}));
  EXPECT_EQ(folderContents(mods).size(), 2u);
}

}  // namespace
