// legacy_forge_test.cpp - version.properties lookups and the binding of a legacy jar's mod.
#include "mod/legacy_forge.h"

#include <gtest/gtest.h>

namespace {

TEST(JavaProperty, ReadsAsPropertiesLoads) {
  struct Row {
    std::string_view text, key;
    // nullopt stands for a key that no line sets, the empty string for one set to nothing:
    // a.version= expects the empty string, b.version=1 asked for a.version expects nullopt.
    std::optional<std::string> value;
  };
  const Row rows[] = {
      {"ee3.version=0.2.1\n", "ee3.version", "0.2.1"},
      {"  ee3.version : 0.2.1", "ee3.version", "0.2.1"},
      {"ee3.version 0.2.1\r\n", "ee3.version", "0.2.1"},
      {"a.version=1\na.version=2\n", "a.version", "2"},  // the last counts
      {"#a.version=1\n! a.version=2\n", "a.version", std::nullopt},
      {"a.version=1.\\\n    2\n", "a.version", "1.2"},  // a continuation line
      {"a.version=1\\\\\nb=2\n", "a.version", "1\\"},   // an even run of backslashes ends it
      {"a\\=b.version=3", "a=b.version", "3"},          // an escaped separator is in the key
      {"a.version=\\u0031.0", "a.version", "1.0"},
      {"a.version=caf\xe9", "a.version", "caf\xc3\xa9"},  // ISO 8859-1
      {"a.version=", "a.version", ""},
      {"b.version=1", "a.version", std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(javaProperty(row.text, row.key), row.value) << row.text;
  }
}

// All three arguments are strings, so a swapped pair still compiles: the order is modid, name,
// version, here and in entry().
ModAnnotation annotation(std::string id, std::string name, std::string version) {
  return {std::move(id), std::move(name), std::move(version)};
}

McmodInfoEntry entry(std::string id, std::string name, std::string version) {
  return {std::move(id), std::move(name), std::move(version)};
}

// In the first row buildcraftlib names no annotated class, so the second entry binds
// buildcraftcore. The annotation's version is a placeholder, which leaves the entry's 7.99.
TEST(BindLegacyForgeMod, BindsAsFmlAndTakesTheFirstUsableVersion) {
  struct Row {
    const char* what;
    // Filled by position: entries, annotations, version.properties, manifest version. Empty braces
    // leave either of the last two absent.
    LegacyForgeParts parts;
    std::string id, name, version;
  };
  const Row rows[] = {
      {"the first entry names a library, a later one the class",
       {{entry("buildcraftlib", "BC Lib", "7.99"), entry("buildcraftcore", "BuildCraft", "7.99")},
        {annotation("buildcraftcore", "", "${version}")},
        {},
        {}},
       "buildcraftcore",
       "BuildCraft",
       "7.99"},
      {"the first entry naming a class picks among several classes",
       {{entry("other", "Other", "1"), entry("b", "B", "2"), entry("a", "A", "3")},
        {annotation("a", "", ""), annotation("b", "", "")},
        {},
        {}},
       "b",
       "B",
       "2"},
      {"no entry names a class: the first class, by its own name and version",
       {{entry("${modId}", "${modName}", "${version}")},
        {annotation("jei", "JEI", "4.16.1")},
        {},
        {}},
       "jei",
       "JEI",
       "4.16.1"},
      {"modids compare exactly",
       {{entry("JEI", "Wrong", "1")}, {annotation("jei", "", "2")}, {}, {}},
       "jei",
       "jei",
       "2"},
      {"without classes, the first entry",
       {{entry("a", "A", "1"), entry("b", "B", "2")}, {}, {}, {}},
       "a",
       "A",
       "1"},
      {"the annotation's version first",
       {{entry("a", "A", "1")}, {annotation("a", "", "2")}, "a.version=3", "4"},
       "a",
       "A",
       "2"},
      {"a placeholder in the annotation: version.properties",
       {{entry("a", "A", "1")}, {annotation("a", "", "@VERSION@")}, "a.version=3", "4"},
       "a",
       "A",
       "3"},
      {"version.properties of another mod: the entry",
       {{entry("a", "A", "1")}, {annotation("a", "", "")}, "b.version=3", "4"},
       "a",
       "A",
       "1"},
      {"a placeholder in the entry: the manifest",
       {{entry("a", "A", "$version")}, {annotation("a", "", "")}, "a.version=${version}", "4"},
       "a",
       "A",
       "4"},
      {"no usable version: the first placeholder met",
       {{entry("a", "A", "${version}")}, {annotation("a", "", "")}, "a.version=", "GRADLE:VERSION"},
       "a",
       "A",
       "${version}"},
      {"no version at all", {{entry("a", "A", "")}, {}, {}, {}}, "a", "A", ""},
      {"no entry name: the annotation's",
       {{entry("a", "", "1")}, {annotation("a", "Annotated", "")}, {}, {}},
       "a",
       "Annotated",
       "1"},
      {"no name anywhere: the modid", {{}, {annotation("a", "???", "1")}, {}, {}}, "a", "a", "1"},
  };
  for (const Row& row : rows) {
    std::optional<LegacyForgeMod> mod = bindLegacyForgeMod(row.parts);
    // Must stay an ASSERT: the lines below dereference the optional, which is undefined when it is
    // empty.
    ASSERT_TRUE(mod) << row.what;
    EXPECT_EQ(mod->ModID, row.id) << row.what;
    EXPECT_EQ(mod->Name, row.name) << row.what;
    EXPECT_EQ(mod->Version, row.version) << row.what;
  }
  // Empty parts give no mod at all, unlike an entry without a version, which gives a mod whose
  // Version is empty.
  EXPECT_FALSE(bindLegacyForgeMod({}));
}

}  // namespace
