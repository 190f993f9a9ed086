// conformance_corpus.cpp - real descriptors from public mod repositories, each read from a jar.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string_view>
#include <utility>
#include <vector>

#include "run/mod_reader.h"
#include "testing/test_util.h"
#include "testing/test_util_stderr.h"

namespace {

// Runs readMod over a table of descriptor files and compares the loader, name and version it
// returns with the row, or expects the process to end with a decode error. Each test packs one
// corpus file into a new jar with corpusJar, then checks what comes back, mostly through
// expectRead. Forge rows are read again under NeoForge's entry name, and rows that take their
// version from the jar are read with a manifest beside the descriptor, driven by a second table.
// Two plain tests compare table sizes, so a new corpus file needs a row in corpusCases too. Tests
// share only constants and the corpus folder, so their order does not matter.
const std::string corpusDir = MODTIDY_SUITE_DIR;

// One descriptor and what readMod must make of it. The row does not say under which entry name the
// file goes into the jar; the tests choose that, so one row can serve for both mods.toml and
// neoforge.mods.toml.
struct CorpusCase {
  const char* file;  // under the corpus folder: fabric/, quilt/ or forge/
  // Compared exactly, with build-time placeholders left as they stand: a descriptor that says
  // ${version} must give the nine... characters "${version}", not an empty string. Both are
  // ignored when the loader is "FAIL".
  std::string name, version;
  // Empty is an expected result, not a wildcard: the two no-mods-table rows must be read without
  // an error and leave loader, name and version empty.
  std::string loader;  // "FAIL": the descriptor must fail to decode
};
// GoogleTest finds this overload through the argument's namespace, so it must stay in the same one
// as CorpusCase. It makes a failing test show the file, which matters because the instantiations
// below give the tests only numbers.
void PrintTo(const CorpusCase& row, std::ostream* os) { *os << row.file; }

// Expected results, checked when the table was made against Python's json and tomllib with the
// same key rules; a mod without a display name is named by its id. The failures are templates that
// are not JSON or TOML until expanded, an old top-level array, a literal "\n" outside a string, and
// a raw line break in a TOML string.
const CorpusCase corpusCases[] = {
    {"fabric/03F001__stardew_fishing__crlf-template.json", "${mod_name}", "${version}", "fabric"},
    {"fabric/0999312__Umapyoi-Addon-Pack__addon-pack.json", "Umapyoi Addon Pack", "1.0.7",
     "fabric"},
    {"fabric/187J3X1-114514__MCmod-flashing-slogan__cjk-name.json",
     "MC\xE7\x99\xBE\xE7\xA7\x91\xE6\xA0\x87\xE8\xAF\xAD", "${version}", "fabric"},
    {"fabric/1szco1__Eslium-Backport__eslium.json", "ClienThings 1.16.5", "${version}", "fabric"},
    {"fabric/3arthqu4ke__hmc-specifics__1.19.2.json", "HeadlessMc", "1.19.2", "fabric"},
    {"fabric/56l39j09y-ship-it__CobbleGyms__literal-backslash-n.json", "", "", "FAIL"},
    {"fabric/62832__MEGACells__datagen-no-name.json", "megacells-data", "1", "fabric"},  // its id
    {"fabric/ALingqing__TpOffline__tpoffline.json", "TpOffline", "${version}", "fabric"},
    {"fabric/AZO234__sbsshot__sbsshot.json", "SBSShot", "${version}", "fabric"},
    {"fabric/Alexandra-Myers__Combatify__combatify.json", "Combatify", "${version}", "fabric"},
    {"fabric/AxolotlClient__AxolotlClient-mod__common.json", "AxolotlClient (Common)", "${version}",
     "fabric"},
    {"fabric/CaffeineMC__lithium-fabric__lithium.json", "Lithium", "${version}", "fabric"},
    {"fabric/CaffeineMC__sodium-fabric__sodium.json", "Sodium", "${version}", "fabric"},
    {"fabric/Charken-Inc__Calcium__minified-invisible-lrm.json",
     "Calcium\xE2\x80\x8E\xE2\x80\x8E\xE2\x80\x8E", "1.4", "fabric"},
    {"fabric/CottonMC__LibGui__libgui.json", "LibGui", "${version}", "fabric"},
    {"fabric/Darkhax-Minecraft__Bookshelf__bookshelf.json", "${mod_name}", "${version}", "fabric"},
    {"fabric/Earthcomputer__clientcommands__clientcommands.json", "Client Commands", "${version}",
     "fabric"},
    {"fabric/FabricMC__fabric-example-mod__example-template.json", "Example mod", "${version}",
     "fabric"},
    {"fabric/Fallen-Breath__fabric-mod-template__template.json", "${name}", "${version}", "fabric"},
    {"fabric/Fallen-Breath__tweakermore__tweakermore.json", "TweakerMore", "${version}", "fabric"},
    {"fabric/FlashyReese__sodium-extra-fabric__sodium-extra.json", "Sodium Extra", "${version}",
     "fabric"},
    {"fabric/IrisShaders__Iris__iris.json", "Iris", "${version}", "fabric"},
    {"fabric/Juuxel__Adorn__adorn.json", "Adorn", "$version", "fabric"},
    {"fabric/Ladysnake__Requiem__legacy-top-level-array.json", "", "", "FAIL"},
    {"fabric/Ladysnake__Requiem__pandemonium-colon.json", "Requiem: Pandemonium", "${version}",
     "fabric"},
    {"fabric/MeteorDevelopment__meteor-client__meteor.json", "Meteor Client", "${version}",
     "fabric"},
    {"fabric/MinecraftFreecam__Freecam__template-unquoted-placeholder.json", "", "", "FAIL"},
    {"fabric/Patbox__polymer__polymer-core.json", "Polymer (Core)", "${version}", "fabric"},
    {"fabric/QuiltMC__quilted-fabric-api__api-base.json", "Fabric API Base", "${version}",
     "fabric"},
    {"fabric/TerraformersMC__ModMenu__modmenu.json", "Mod Menu", "$version", "fabric"},
    {"fabric/TerraformersMC__Terrestria__worldgen-colon.json", "Terrestria: World Generation",
     "${version}", "fabric"},
    {"fabric/catter1__Terralith_Extra_Recipes__datapack-colon.json", "Terralith: Extra Recipes",
     "1.0", "fabric"},
    {"fabric/emilyploszaj__emi__emi.json", "EMI", "${version}", "fabric"},
    {"fabric/emilyploszaj__trinkets__trinkets.json", "Trinkets", "${version}", "fabric"},
    {"fabric/enjarai__do-a-barrel-roll__do-a-barrel-roll.json", "Do a Barrel Roll", "${version}",
     "fabric"},
    {"fabric/gnembon__fabric-carpet__carpet.json", "Carpet Mod", "${version}", "fabric"},
    {"fabric/isXander__YetAnotherConfigLib__template.json", "${mod_name}", "${mod_version}",
     "fabric"},
    {"fabric/maruohon__litematica__1.16.json", "Litematica", "${mod_version}", "fabric"},
    {"fabric/mezz__JustEnoughItems__jei.json", "${modName}", "${version}", "fabric"},
    {"fabric/plusls__oh-my-minecraft-client__placeholder-in-name.json",
     "${mod_name} for ${minecraft_version}", "${mod_version}", "fabric"},
    {"fabric/plusls__oh-my-minecraft-client__template-unquoted-placeholder.json", "", "", "FAIL"},
    {"fabric/satyrnidae__wither-skeleton-archers__placeholder-in-name.json",
     "${displayName} (FabricMC)", "${version}+mod", "fabric"},
    {"fabric/shedaniel__cloth-config__cloth-config.json", "Cloth Config v8", "${version}",
     "fabric"},
    {"fabric/shedaniel__cloth-config__v4-common-no-name.json", "cloth-config-common", "0.0.1",
     "fabric"},  // its id
    {"fabric/wisp-forest__owo-lib__owo-greek.json", "o\xCF\x89o", "${version}", "fabric"},
    {"fabric/wisp-forest__owo-lib__testmod-greek.json", "u\xCF\x89u", "${version}", "fabric"},
    {"quilt/0xf24__FOX-PLUSHIES__exclamation-name.json", "FOX PLUSHIES!!!!", "${version}", "quilt"},
    {"quilt/0xf24__pluralcraft__pluralcraft.json", "Plural Craft", "${version}", "quilt"},
    {"quilt/3drosalia__Cephalo__cephalo.json", "Cephalo", "b0.0.1", "quilt"},
    {"quilt/Abbie5__FastEntityTransfer__fast-entity-transfer.json", "Fast Entity Transfer",
     "${version}", "quilt"},
    {"quilt/Aelpecyem__mushroom-mushroom__mushroom.json", "Mushroom Mushroom", "${version}",
     "quilt"},
    {"quilt/Ahh-Studio__AhhPvP__ahhpvp.json", "PvP", "${version}", "quilt"},
    {"quilt/Akarys42__tic-tac-cursed__tic-tac-cursed.json", "Tic Tac Cursed", "${version}",
     "quilt"},
    {"quilt/AmyDoesMath__ZermeloFraenkelCraft__zfcraft.json", "ZermeloFraenkelCraft", "${version}",
     "quilt"},
    {"quilt/Andre601__FoxesEatEggs__foxes-eat-eggs.json", "Foxes Eat Eggs", "${version}", "quilt"},
    {"quilt/Antikyth__searchable__searchable.json", "Searchable", "${version}", "quilt"},
    {"quilt/Arbee4ever__coffeesip__coffee.json", "COFFEE!", "${version}", "quilt"},
    {"quilt/AurySystem__lavaflow__template-leftover-name.json", "Mod Name", "${version}", "quilt"},
    {"quilt/AxolotlClient__AxolotlClient-mod__1.20.json", "AxolotlClient", "${version}", "quilt"},
    {"quilt/Charken-Inc__Calcium__minified-invisible-lrm.json",
     "Calcium\xE2\x80\x8E\xE2\x80\x8E\xE2\x80\x8E", "1.4", "quilt"},
    {"quilt/Classics-Craftworks__Silly-Eatables__datapack.json", "Silly Eatables", "5.0.0-pre",
     "quilt"},
    {"quilt/Ladysnake__Requiem__pandemonium-colon.json", "Requiem: Pandemonium", "${version}",
     "quilt"},
    {"quilt/Ladysnake__Requiem__requiem.json", "Requiem", "${version}", "quilt"},
    {"quilt/Lepek8777__icewind_data__datapack.json", "Icewind", "1.1", "quilt"},
    {"quilt/QuiltMC__quilt-standard-libraries__qsl-base-testmod.json", "Quilt Base Test Mod",
     "1.0.0", "quilt"},
    {"quilt/QuiltMC__quilt-template-mod__template.json", "Mod Name", "${version}", "quilt"},
    {"quilt/QuiltMC__quilted-fabric-api__api-base.json", "Quilted Fabric API Base", "${version}",
     "quilt"},
    {"quilt/badooga__more-fossils__datapack.json", "More Fossils", "3.0.1", "quilt"},
    {"quilt/catter1__Terralith_Extra_Recipes__datapack-colon.json", "Terralith: Extra Recipes",
     "1.0", "quilt"},
    {"quilt/satyrnidae__wither-skeleton-archers__placeholder-in-name.json",
     "${displayName} (QuiltMC)", "${version}+mod", "quilt"},
    {"forge/00001H__MCreator-End-Survival__crlf.toml", "End Survival", "1.9 pre-2", "forge"},
    {"forge/0999312__Sakura_mod__sakura.toml", "Sakura Mod", "${file.jarVersion}", "forge"},
    {"forge/0999312__umapyoi__umapyoi.toml", "Umapyoi", "${file.jarVersion}", "forge"},
    {"forge/0KepOnline__NBTExporter__nbtexporter.toml", "${mod_name}",
     "${minecraft_version}-${mod_version}", "forge"},
    {"forge/187J3X1-114514__MCmod-flashing-slogan__cjk-name.toml",
     "MC\xE7\x99\xBE\xE7\xA7\x91\xE6\xA0\x87\xE8\xAF\xAD", "${version}", "forge"},
    {"forge/3093FengMing__RemainingLanguageCatcher__rlc.toml", "RemainingLanguageCatcher",
     "${version}", "forge"},
    {"forge/Abbie5__FastEntityTransfer__fast-entity-transfer.toml", "Fast Entity Transfer",
     "1.19.x-1.0.0", "forge"},
    {"forge/AlexMcClay__infernal_datapack__unescaped-apostrophe.toml", "", "", "FAIL"},
    {"forge/Alexandra-Myers__Combatify__combatify.toml", "${mod_name}", "${mod_version}", "forge"},
    {"forge/AppliedEnergistics__Applied-Energistics-2__1.20.1.toml", "Applied Energistics 2",
     "0.0.0", "forge"},
    {"forge/Charken-Inc__Calcium__inline-array-literal-strings.toml",
     "Calcium\xE2\x80\x8E\xE2\x80\x8E\xE2\x80\x8E", "1.4", "forge"},
    {"forge/Creators-of-Create__Create__create.toml", "Create", "${file.jarVersion}", "forge"},
    {"forge/Darkhax-Minecraft__Bookshelf__bookshelf.toml", "", "", "FAIL"},
    {"forge/GregTechCEu__GregTech-Modern__template.toml", "", "", "FAIL"},
    {"forge/IrisShaders__Iris__two-tables.toml", "Iris", "${version}", "forge"},
    {"forge/Juuxel__Adorn__adorn.toml", "Adorn", "${version}", "forge"},
    {"forge/Lepek8777__icewind_data__datapack-inline-array.toml", "Icewind", "1.1", "forge"},
    {"forge/McJtyMods__RFToolsBase__rftoolsbase.toml", "RFToolsBase", "${file.jarVersion}",
     "forge"},
    {"forge/MinecraftForge__MinecraftForge__forge.toml", "Forge", "${global.forgeVersion}",
     "forge"},
    {"forge/MinecraftForge__MinecraftForge__mdk-template.toml", "", "", "FAIL"},
    {"forge/MinecraftForge__MinecraftForge__no-mods-table-a.toml", "", "", ""},
    {"forge/MinecraftForge__MinecraftForge__no-mods-table-b.toml", "", "", ""},
    {"forge/MinecraftForge__MinecraftForge__testmods-many-tables.toml", "mdk_datagen", "", "forge"},
    {"forge/Shadows-of-Fire__Apotheosis__apotheosis.toml", "", "", "FAIL"},
    {"forge/Sinytra__Connector__connector.toml", "Connector", "${file.jarVersion}", "forge"},
    {"forge/Sinytra__ForgifiedFabricAPI__api-base.toml", "[Forgified] Fabric API Base",
     "${file.jarVersion}", "forge"},
    {"forge/SlimeKnights__TinkersConstruct__tinkers.toml", "Tinkers' Construct", "${version}",
     "forge"},
    {"forge/Snownee__Kiwi__1.14.toml", "Kiwi", "${file.jarVersion}", "forge"},
    {"forge/Snownee__Kiwi__lowcode-kswitch.toml", "KSwitch", "${version}", "forge"},
    {"forge/TeamPneumatic__pnc-repressurized__1.20.4.toml", "PneumaticCraft: Repressurized",
     "${mod_version}", "forge"},
    {"forge/TeamTwilight__twilightforest__1.16.x-raw-newline-in-string.toml", "", "", "FAIL"},
    {"forge/TeamTwilight__twilightforest__1.20.1.toml", "The Twilight Forest", "${file.jarVersion}",
     "forge"},
    {"forge/TheIllusiveC4__Curios__curios.toml", "", "", "FAIL"},
    {"forge/XFactHD__FramedBlocks__1.20.toml", "FramedBlocks", "${mod_version}", "forge"},
    {"forge/ZensiertG__Level-Up__multiline-inline-table.toml", "", "", "FAIL"},
    {"forge/catter1__Terralith_Extra_Recipes__datapack-colon.toml", "Terralith: Extra Recipes",
     "1.0", "forge"},
    {"forge/emilyploszaj__emi__emi.toml", "EMI", "${version}", "forge"},
    {"forge/jaredlll08__Clumps__clumps.toml", "Clumps", "${file.jarVersion}", "forge"},
    {"forge/mekanism__Mekanism__additions-colon.toml", "Mekanism: Additions", "${version}",
     "forge"},
    {"forge/mekanism__Mekanism__gametest-no-version.toml", "Mekanism: Tests", "", "forge"},
    {"forge/mezz__JustEnoughItems__jei.toml", "${modName}", "${version}", "forge"},
    {"forge/refinedmods__refinedstorage__refinedstorage.toml", "Refined Storage", "${version}",
     "forge"},
    {"forge/satyrnidae__wither-skeleton-archers__placeholder-in-name.toml",
     "${displayName} (Forge)", "${version}+mod", "forge"},
    {"forge/shedaniel__cloth-config__cloth-config.toml", "Cloth Config v8 API", "${version}",
     "forge"},
    {"forge/squeek502__AppleSkin__appleskin.toml", "AppleSkin", "${file.jarVersion}", "forge"},
    {"forge/thedarkcolour__KotlinForForge__kffmod.toml", "Kotlin For Forge", "${kff_version}",
     "forge"},
    {"forge/vectorwing__FarmersDelight__1.15.2-apostrophe.toml", "Farmer's Delight",
     "1.15.2-0.2.4b", "forge"},
    {"forge/vectorwing__FarmersDelight__1.20.toml", "Farmer's Delight", "1.20.1-1.2.5", "forge"},
};

// Writes a jar holding a class file, `entryName` with the corpus file's text, and `extra` entries
// (name, data) after it; returns its path.
std::string corpusJar(const ScratchDir& dir, const std::string& file, const std::string& entryName,
                      const std::vector<std::pair<std::string, std::string>>& extra = {}) {
  // The jar's file name is fixed, so two calls with the same folder write to the same path.
  // Callers that need several jars use a separate ScratchDir for each.
  JarBuilder jar;
  // Placed first so that the descriptor is not the jar's first entry and the reader has to get
  // past another one to reach it.
  jar.deflated("net/example/Main.class", "class Main {}");
  jar.deflated(entryName, readFile(corpusDir + "/" + file));
  // These follow the descriptor, so a manifest passed here is met only after the text that refers
  // to it. A reader that needed the manifest first would fail the jar-version tests.
  for (const auto& [name, data] : extra) jar.deflated(name, data);
  return jar.writeTo(dir / "x.jar");
}

// Reads the jar at `path` and checks the result against `row`, reading `loader` for a row whose
// loader is "forge".
void expectRead(const std::string& path, const CorpusCase& row, const std::string& tag,
                const std::string& forgeLoader) {
  // A failing row needs its own path because readMod does not return for it: the process is
  // expected to exit, so there is no ModInfo to compare.
  if (row.loader == "FAIL") {
    // EXPECT_EXIT runs readMod in a child process, so its exit does not end the test program. Both
    // parts must hold: status 1, and an error tag for the right loader, such as "[DECODE QUILT
    // MOD] ". The brackets are escaped because the text is used as a pattern.
    EXPECT_EXIT(readMod(path), testing::ExitedWithCode(1),
                stderrMatches("\\[DECODE " + tag + " MOD\\] "));
    return;
  }
  // Declared outside the lambda so that the result is still there once the capture has ended. The
  // captured text is dropped: for a descriptor that decodes, these tests judge only the returned
  // fields.
  ModInfo mod;
  captureStderr([&] { mod = readMod(path); });
  // Only "forge" is swapped for the caller's loader. With forgeLoader "neoforge", the Create row
  // expects "neoforge", while a no-mods-table row still expects an empty loader, since nothing in
  // it names a mod.
  EXPECT_EQ(mod.loader, row.loader == "forge" ? forgeLoader : row.loader);
  EXPECT_EQ(mod.name, row.name);
  EXPECT_EQ(mod.version, row.version);
}

// Adds nothing to the base but a suite name and the parameter type, which CorpusAsNeoForge
// inherits.
class Corpus : public testing::TestWithParam<CorpusCase> {};

// Reads each row under the entry name its own loader uses. No manifest goes into the jar, so a
// version of ${file.jarVersion} is expected to come back unexpanded here; CorpusJarVersion covers
// the case where it is filled in.
TEST_P(Corpus, ReadsAsExpected) {
  const CorpusCase& row = GetParam();
  std::string file = row.file;
  // Chosen by folder and not by row.loader, because a failing row holds "FAIL" there and a row
  // without mods holds nothing. For example, forge/TheIllusiveC4__Curios__curios.toml has the
  // loader "FAIL" but must still be stored as META-INF/mods.toml. Whatever is in neither fabric/
  // nor quilt/ counts as Forge.
  std::string entryName = file.starts_with("fabric/")  ? "fabric.mod.json"
                          : file.starts_with("quilt/") ? "quilt.mod.json"
                                                       : "META-INF/mods.toml";
  // Used only by failing rows, as the word in the error tag. The cases must follow the same
  // folders as entryName above, or a failure would be looked for under another loader's tag.
  std::string tag = file.starts_with("fabric/")  ? "FABRIC"
                    : file.starts_with("quilt/") ? "QUILT"
                                                 : "FORGE";
  ScratchDir dir;
  expectRead(corpusJar(dir, file, entryName), row, tag, "forge");
}

// Without a name generator the tests are numbered by row, so adding a row in the middle of the
// table shifts the numbers after it. The file paths could not serve as names as they stand: they
// hold slashes, dots and hyphens, which GoogleTest does not accept there.
INSTANTIATE_TEST_SUITE_P(Descriptors, Corpus, testing::ValuesIn(corpusCases));

// NeoForge's descriptor has the same schema: every Forge file reads the same from it.
std::vector<CorpusCase> forgeCases() {
  // Selects by folder, so the Forge rows that fail and those that hold no mod are kept and get
  // checked under the second entry name as well.
  std::vector<CorpusCase> rows;
  for (const CorpusCase& row : corpusCases) {
    if (std::string_view(row.file).starts_with("forge/")) rows.push_back(row);
  }
  return rows;
}

// A suite of its own, because GoogleTest runs every TEST_P of a suite with every instantiation of
// it. Had the test below been put in Corpus, it would also run on the Fabric and Quilt rows.
class CorpusAsNeoForge : public Corpus {};
TEST_P(CorpusAsNeoForge, ReadsLikeModsToml) {
  ScratchDir dir;
  // The two last arguments differ on purpose: a descriptor that fails to decode is still reported
  // with the FORGE tag, while one that decodes must give "neoforge" as its loader.
  expectRead(corpusJar(dir, GetParam().file, "META-INF/neoforge.mods.toml"), GetParam(), "FORGE",
             "neoforge");
}
INSTANTIATE_TEST_SUITE_P(Descriptors, CorpusAsNeoForge, testing::ValuesIn(forgeCases()));

// Every Forge file of the corpus whose version is ${file.jarVersion}, in a jar beside a manifest
// as Gradle's jar task writes it: CR LF line ends, lines of at most 72 bytes, a named section
// after the main one.
struct JarVersionCase {
  const char* file;
  // Serves as both input and expected result: it is written into the manifest as
  // Implementation-Version and must come back as the mod's version.
  std::string implementationVersion;
};
void PrintTo(const JarVersionCase& row, std::ostream* os) { *os << row.file; }

const JarVersionCase jarVersionCases[] = {
    {"forge/0999312__Sakura_mod__sakura.toml", "1.0.8-1.20.1"},
    {"forge/0999312__umapyoi__umapyoi.toml", "1.20.1-2.6.3"},
    {"forge/Creators-of-Create__Create__create.toml", "0.5.1.f"},
    {"forge/McJtyMods__RFToolsBase__rftoolsbase.toml", "1.20-5.0.5"},
    {"forge/Sinytra__Connector__connector.toml", "1.0.0-beta.46+1.20.1"},
    // Long enough to wrap onto a continuation line.
    {"forge/Sinytra__ForgifiedFabricAPI__api-base.toml",
     "0.92.2+1.11.8+1.20.1-build.20240612.113527.release-candidate.with.a.very.long.tail"},
    {"forge/Snownee__Kiwi__1.14.toml", "1.14.4-1.0.0"},
    {"forge/TeamTwilight__twilightforest__1.20.1.toml", "4.3.2508"},
    {"forge/jaredlll08__Clumps__clumps.toml", "12.0.0.10"},
    {"forge/squeek502__AppleSkin__appleskin.toml", "mc1.20.1-2.5.1"},
};

// A manifest as java.util.jar.Manifest writes one: "Name: value" lines cut at 72 bytes, each
// further piece on a line of its own behind one space.
std::string javaManifest(const std::vector<std::pair<std::string, std::string>>& mainAttributes) {
  // The attributes are written in the order given, which is why they come as a vector of pairs and
  // not as a map: Manifest-Version has to open the manifest.
  std::string text;
  for (const auto& [name, value] : mainAttributes) {
    std::string line = name + ": " + value;
    // For a line of 72 bytes or fewer, substr returns all of it and the loop below adds nothing.
    // The line end is not counted in the 72.
    text += line.substr(0, 72) + "\r\n";
    // Steps by 71 because the leading space takes one of the 72 bytes. The long ForgifiedFabricAPI
    // version has 82 bytes, 106 with "Implementation-Version: " before it: the first line takes 72
    // and ends in "relea", and the other 34 follow as " se-candidate.with.a.very.long.tail". The
    // reader must drop the line break and that one space to join the word again.
    for (size_t at = 72; at < line.size(); at += 71) text += " " + line.substr(at, 71) + "\r\n";
  }
  // The text already ends in a line break, so the leading one here makes the empty line that
  // closes the main section. The named section repeats Implementation-Version with another value:
  // a reader that looked past the empty line and let the later value win would return
  // 0.0.0-package.
  return text + "\r\nName: net/example/\r\nImplementation-Version: 0.0.0-package\r\n\r\n";
}

class CorpusJarVersion : public testing::TestWithParam<JarVersionCase> {};
// Checks that ${file.jarVersion} is replaced by the manifest's main Implementation-Version, under
// both descriptor names. The loader is not compared here, as the two suites above do that.
TEST_P(CorpusJarVersion, TakesTheManifestsVersion) {
  const JarVersionCase& row = GetParam();
  const auto* corpusRow = std::find_if(std::begin(corpusCases), std::end(corpusCases),
                                       [&](const CorpusCase& c) { return c.file == row.file; });
  // Has to stop the test, not just record a failure: a search without a result gives the end of
  // the table, and corpusRow is dereferenced from the next statement on.
  ASSERT_NE(corpusRow, std::end(corpusCases));
  // The wanted attribute stands between two others that also begin with "Implementation-", so
  // matching on that prefix alone would pick up the title.
  std::string manifest = javaManifest({{"Manifest-Version", "1.0"},
                                       {"Created-By", corpusRow->name},
                                       {"Implementation-Title", corpusRow->name},
                                       {"Implementation-Version", row.implementationVersion},
                                       {"Implementation-Vendor", "example"}});
  for (const char* descriptor : {"META-INF/mods.toml", "META-INF/neoforge.mods.toml"}) {
    // Made anew in each pass, because corpusJar writes to the same file name each time; neither
    // descriptor can then be read from the other's jar.
    ScratchDir dir;
    ModInfo mod;
    std::string path = corpusJar(dir, row.file, descriptor, {{"META-INF/MANIFEST.MF", manifest}});
    captureStderr([&] { mod = readMod(path); });
    // The name must stay what it is without a manifest, although the manifest's title and version
    // stand beside it. The descriptor is printed on failure, since one test covers both entry
    // names.
    EXPECT_EQ(mod.name, corpusRow->name) << descriptor;
    EXPECT_EQ(mod.version, row.implementationVersion) << descriptor;
  }
}
INSTANTIATE_TEST_SUITE_P(Descriptors, CorpusJarVersion, testing::ValuesIn(jarVersionCases));

// A plain TEST can use this name although a fixture class has it: the parameterized tests are
// registered as Descriptors/CorpusJarVersion, so the two kinds do not share a suite.
TEST(CorpusJarVersion, TableCoversEveryJarVersionFile) {
  size_t rows = 0;
  for (const CorpusCase& row : corpusCases) {
    // Looks for the placeholder anywhere in the version, so a row such as
    // "1.20-${file.jarVersion}" would count as well.
    if (row.version.find("${file.jarVersion}") == std::string::npos) continue;
    ++rows;
    EXPECT_TRUE(std::any_of(std::begin(jarVersionCases), std::end(jarVersionCases),
                            [&](const JarVersionCase& c) { return c.file == row.file; }))
        << row.file;
  }
  // Catches the opposite drift: a row left in jarVersionCases after its corpus row has gone or no
  // longer takes the jar's version makes this table the longer one.
  EXPECT_EQ(rows, std::size(jarVersionCases));
}

TEST(Corpus, TableCoversEveryFile) {
  size_t files = 0;
  // The same three folders whose names the rows' paths begin with. A new folder has to be added
  // here too, or its files would not be counted.
  for (const char* loader : {"fabric", "quilt", "forge"}) {
    // Counts every entry directly in the folder, whatever its kind, so a stray note or subfolder
    // there makes the test fail. A folder that does not exist makes the iterator throw, which
    // GoogleTest reports as a failure.
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator(corpusDir + "/" + loader)) {
      ++files;
    }
  }
  // Only the numbers are compared: a file added without a row makes them differ, and so does a row
  // listed twice.
  EXPECT_EQ(files, std::size(corpusCases));
}

}  // namespace
