// conformance_mcmod.cpp - real mcmod.info files from public mod repositories, as Gson's lenient
// reader and Forge 1.12's binding take them.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "mod/mcmod_info.h"
#include "testing/test_util.h"

namespace {

const std::string corpusDir = MODTIDY_SUITE_DIR;

constexpr int refused = -1;

struct McmodCorpusCase {
  const char* file;
  int entries;  // refused: the text is one that Gson's lenient reader refuses
  std::string firstModID;
};
void PrintTo(const McmodCorpusCase& row, std::ostream* os) { *os << row.file; }

// Expected results: the strict JSON files counted with Python's json (control characters
// allowed in strings, as Gson allows them); the others worked out by hand against Gson's lenient
// grammar. Refused are a value and a name run together ("modid": sakura"name"), a missing
// opening quote (${mcversion}", where "{" ends the unquoted value), a missing closing quote or
// missing commas in a list, a bare second string in an object, curly quotes around a value that
// holds a colon, and a comma before "}". Mekanism's “6.0.0” is an unquoted value.
const McmodCorpusCase mcmodCorpusCases[] = {
    {"0999312__Sakura_mod__8c7eb90246.info", refused, ""},
    {"0999312__SlashBlade-Japanese-Addon-Pack__d7c07b0064.info", 1, "slashblade_addon"},
    {"1499501762__EZNuclear__d433038452.info", 1, "${modId}"},
    {"187J3X1-114514__MCmod-flashing-slogan__7f13f99a22.info", 1, "mcmodst"},
    {"AlgorithmX2__Chisels-and-Bits__d4b1994f89.info", 1, "chiselsandbits"},
    {"AppliedEnergistics__Applied-Energistics-2__81464d7de1.info", 1, "appliedenergistics2"},
    {"BlakeBr0__MysticalAgriculture__fb7dbe5c99.info", 1, "mysticalagriculture"},
    {"BluSunrize__ImmersiveEngineering__76192c8bf5.info", 1, "immersiveengineering"},
    {"BuildCraft__BuildCraft__140d4b412c.info", 6, "BuildCraft|Core"},
    {"BuildCraft__BuildCraft__88ca0ab0ae.info", 8, "buildcraftlib"},
    {"BuildCraft__BuildCraft__bfdac68bdb.info", refused, ""},
    {"BuildCraft__BuildCraft__c730d2f41f.info", 6, "BuildCraft|Core"},
    {"Chisel-Team__Chisel__fd4351711a.info", refused, ""},
    {"ForestryMC__ForestryMC__2117be96cd.info", 1, "forestry"},
    {"Funwayguy__BetterQuesting__6eed0b074e.info", 2, "betterquesting"},
    {"GTNewHorizons__Crops-plus-plus__f9ecf01c5e.info", 1, "berriespp"},
    {"GTNewHorizons__Electro-Magic-Tools__f0ee38df32.info", 1, "Electro-MagicTools"},
    {"GTNewHorizons__Gravitation-Suite-Neo__003efb73af.info", 1, "${modId}"},
    {"HellFirePvP__AstralSorcery__770c2480e6.info", 1, "astralsorcery"},
    {"Lothrazar__Cyclic__bc795537d7.info", 1, "cyclicmagic"},
    {"Lothrazar__Cyclic__cdc1d208c7.info", 1, "cyclicmagic"},
    {"McJtyMods__TheOneProbe__a0d0274d48.info", 1, "theoneprobe"},
    {"MightyPirates__OpenComputers__90279bc2a4.info", 1, "OpenComputers"},
    {"MightyPirates__OpenComputers__bb3f66b970.info", 1, "OpenComputers"},
    {"MightyPirates__OpenComputers__f38de55699.info", 1, "OpenComputers"},
    {"MinecraftForge__MinecraftForge__d1478ca529.info", 2, "config_test"},
    {"MinecraftForge__MinecraftForge__dfd62a3bd8.info", 1, "examplemod"},
    {"MrTJP__ProjectRed__02beecde3b.info", refused, ""},
    {"MrTJP__ProjectRed__512c4cd30a.info", 1, "ProjectRed"},
    {"MrTJP__ProjectRed__95cbdcb3c1.info", 1, "ProjectRed"},
    {"OpenMods__OpenBlocks__5f36660560.info", 1, "OpenBlocks"},
    {"OpenMods__OpenBlocks__76c34c146a.info", 1, "OpenBlocks"},
    {"Railcraft__Railcraft__711a6641bc.info", 1, "railcraft"},
    {"SleepyTrousers__EnderIO__6e01b2fd2f.info", 2, "enderio"},
    {"SlimeKnights__Mantle__21c453525a.info", 1, "mantle"},
    {"SlimeKnights__TinkersConstruct__85e342f8ae.info", 2, "TConstruct"},
    {"SlimeKnights__TinkersConstruct__b09bea5942.info", 8, "TConstruct"},
    {"SlimeKnights__TinkersConstruct__b729600bf8.info", 1, "tconstruct"},
    {"SlimeKnights__TinkersConstruct__d9b024a023.info", refused, ""},
    {"TeamTwilight__twilightforest__94afab6324.info", 1, "twilightforest"},
    {"TechReborn__TechReborn__6829e27588.info", 1, "techreborn"},
    {"TheCBProject__NotEnoughItems__600b1d1845.info", 1, "nei"},
    {"TheCodex6824__ThaumicAugmentation__833b0a334d.info", 1, "thaumicaugmentation"},
    {"WayofTime__BloodMagic__22afbcbd11.info", 1, "AWWayofTime"},
    {"cpw__ironchest__0011616b6f.info", 1, "IronChest"},
    {"cpw__ironchest__fb8ad04fd6.info", refused, ""},
    {"dan200__ComputerCraft__35425f0f61.info", 1, "computercraft"},
    {"jaquadro__StorageDrawers__0aaef0f1f6.info", 2, "StorageDrawers"},
    {"jaquadro__StorageDrawers__712f5fd13e.info", 1, "storagedrawers"},
    {"mekanism__Mekanism__40e2d3b7fc.info", 1, "Mekanism"},
    {"mekanism__Mekanism__e33522051e.info", 3, "mekanism"},
    {"mezz__JustEnoughItems__653839107f.info", 1, "${modId}"},
    {"micdoodle8__Galacticraft__e8de39e9d0.info", refused, ""},
    {"pahimar__Equivalent-Exchange-3__34846e739a.info", refused, ""},
    {"pahimar__Equivalent-Exchange-3__51b756e17a.info", 1, "EE3"},
    {"pahimar__Equivalent-Exchange-3__a2a82d3d36.info", refused, ""},
    {"refinedmods__refinedstorage__bfaae24e52.info", 1, "refinedstorage"},
};

class McmodCorpus : public testing::TestWithParam<McmodCorpusCase> {};

TEST_P(McmodCorpus, DecodesAsExpected) {
  const McmodCorpusCase& row = GetParam();
  const auto [entries, err] = decodeMcmodInfo(readFile(corpusDir + "/" + row.file));
  if (row.entries == refused) {
    EXPECT_TRUE(err);
    EXPECT_TRUE(entries.empty());
    return;
  }
  EXPECT_FALSE(err) << err.text;
  ASSERT_EQ(static_cast<int>(entries.size()), row.entries);
  EXPECT_EQ(entries[0].ModID, row.firstModID);
}

INSTANTIATE_TEST_SUITE_P(Files, McmodCorpus, testing::ValuesIn(mcmodCorpusCases));

// A file added to the corpus gets its row: none is passed over unseen.
TEST(McmodCorpusFolder, EveryFileHasARow) {
  std::set<std::string> rows;
  for (const McmodCorpusCase& row : mcmodCorpusCases) rows.insert(row.file);
  for (const auto& entry : std::filesystem::directory_iterator(corpusDir)) {
    EXPECT_TRUE(rows.contains(entry.path().filename().string())) << entry.path();
  }
}

// The values of entries where the bytes or the lenient grammar decide them.
struct McmodValueCase {
  const char* file;
  size_t entry;
  std::string modID, name, version;
};
void PrintTo(const McmodValueCase& row, std::ostream* os) { *os << row.file; }

const McmodValueCase mcmodValueCases[] = {
    // The unquoted value keeps its curly quotes.
    {"mekanism__Mekanism__40e2d3b7fc.info", 0, "Mekanism", "Mekanism",
     "\xE2\x80\x9C"
     "6.0.0\xE2\x80\x9D"},
    // The formatting code is kept here; the name loses it where the file name is made.
    {"MrTJP__ProjectRed__512c4cd30a.info", 0, "ProjectRed",
     "Project: \xC2\xA7"
     "4Red",
     "@VERSION@.@BUILD@"},
    // The library comes first; the mod is the second entry.
    {"BuildCraft__BuildCraft__88ca0ab0ae.info", 1, "buildcraftcore", "BuildCraft", "${version}"},
    {"BuildCraft__BuildCraft__140d4b412c.info", 1, "BuildCraft|Builders", "BC Builders", ""},
};

class McmodCorpusValues : public testing::TestWithParam<McmodValueCase> {};

TEST_P(McmodCorpusValues, Bind) {
  const McmodValueCase& row = GetParam();
  const auto [entries, err] = decodeMcmodInfo(readFile(corpusDir + "/" + row.file));
  ASSERT_FALSE(err) << err.text;
  ASSERT_LT(row.entry, entries.size());
  EXPECT_EQ(entries[row.entry].ModID, row.modID);
  EXPECT_EQ(entries[row.entry].Name, row.name);
  EXPECT_EQ(entries[row.entry].Version, row.version);
}

INSTANTIATE_TEST_SUITE_P(Files, McmodCorpusValues, testing::ValuesIn(mcmodValueCases));

}  // namespace
