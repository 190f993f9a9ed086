// conformance_toml.cpp - the TOML decoder and its "\e" pre-pass against the toml-test suite.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "mod/toml_decoder.h"
#include "testing/test_util.h"
#include "text/toml_prepass.h"

namespace {

const std::filesystem::path suiteDir = MODTIDY_SUITE_DIR;

struct SuiteCase {
  std::string path;  // relative to suiteDir, e.g. "valid/array/array.toml"
  bool valid;
};

// The suite holds the cases of TOML 1.0 and 1.1 in one tree; files-toml-1.0.0 lists the 1.0
// ones. The one 1.1 case added is the "\e" escape, which this decoder accepts as well.
std::vector<SuiteCase> tomlOnePointZeroCases() {
  std::vector<SuiteCase> cases;
  std::ifstream list(suiteDir / "files-toml-1.0.0");
  for (std::string line; std::getline(list, line);) {
    if (line.ends_with(".toml")) cases.push_back({line, line.starts_with("valid/")});
  }
  cases.push_back({"valid/string/escape-esc.toml", true});
  return cases;
}

bool mentionsMods(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text.find("mods") != std::string::npos;
}

// A mods table written after the case, with "\e" in a quoted key and in a value: it decodes
// only if the pre-pass has tracked the whole case and ends outside any string or comment. The
// blank keeps a case's final bare carriage return (invalid) from becoming a line end.
const std::string escapedModsTable = " \n[[mods]]\n\"mod\\e\" = 1\nmodId = \"\\e\"\n";

TEST(TomlTest, EveryValidCaseDecodesAndEveryInvalidCaseFails) {
  size_t valid = 0, decoded = 0, invalid = 0, failed = 0;
  for (const SuiteCase& row : tomlOnePointZeroCases()) {
    std::string text = readFile((suiteDir / row.path).string());
    auto [record, err] = decodeForgeModToml(text);
    if (row.valid) {
      ++valid;
      // A valid case with a mods key of another shape would rightly fail; the suite has none.
      ASSERT_FALSE(mentionsMods(text)) << row.path << " needs a verdict of its own";
      EXPECT_FALSE(err) << row.path << ": " << err.text;
      EXPECT_TRUE(record.Mods.empty()) << row.path;
      decoded += !err;
    } else {
      ++invalid;
      EXPECT_TRUE(err) << row.path << " decoded";
      failed += static_cast<bool>(err);
    }
  }
  std::cout << "toml-test 1.0 (+ escape-esc): " << decoded << " of " << valid
            << " valid cases decode, " << failed << " of " << invalid << " invalid cases fail\n";
  EXPECT_EQ(valid, 211u);    // 210 listed for 1.0, and escape-esc
  EXPECT_EQ(invalid, 499u);  // a changed suite should be looked at, not passed over
}

size_t nodesUnder(const toml::node& node) {
  size_t count = 1;
  if (const toml::table* table = node.as_table()) {
    for (auto&& [key, child] : *table) count += nodesUnder(child);
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& child : *array) count += nodesUnder(child);
  }
  return count;
}

// The limit on a text's values is only as good as its count: toml++ must build no more nodes
// than tomlNodeBound gives, whatever shape the document takes.
TEST(TomlTest, NodeBoundHoldsForEveryValidCase) {
  size_t largest = 0;
  for (const SuiteCase& row : tomlOnePointZeroCases()) {
    if (!row.valid) continue;
    std::string text = readFile((suiteDir / row.path).string());
    EscapeRewriteStream rewritten(text);
    const toml::table root =
        prepassToml(text).escapes == 0 ? toml::parse(text) : toml::parse(rewritten);
    const size_t bound = tomlNodeBound(text);
    EXPECT_LE(nodesUnder(root), bound) << row.path;
    largest = std::max(largest, bound);
  }
  EXPECT_LT(largest, maxTomlNodes(0) / 100);  // far below the allowance
}

TEST(TomlTest, PrePassChangesNothingWithoutEscapeE) {
  size_t unchanged = 0, rewritten = 0;
  for (const SuiteCase& row : tomlOnePointZeroCases()) {
    std::string text = readFile((suiteDir / row.path).string());
    TomlPrepass prepass = prepassToml(text);
    EXPECT_FALSE(prepass.tooManyKeyParts) << row.path;
    if (text.find("\\e") == std::string::npos) {
      EXPECT_EQ(prepass.escapes, 0u) << row.path;  // parsed as it is
      unchanged += prepass.escapes == 0;
    } else {
      EXPECT_NE(prepass.escapes, 0u) << row.path;
      ++rewritten;
    }
  }
  std::cout << "pre-pass: " << unchanged << " cases without \\e left unchanged, " << rewritten
            << " rewritten\n";
}

TEST(TomlTest, PrePassTracksEveryCaseToItsEnd) {
  size_t valid = 0, invalid = 0;
  for (const SuiteCase& row : tomlOnePointZeroCases()) {
    std::string text = readFile((suiteDir / row.path).string()) + escapedModsTable;
    auto [record, err] = decodeForgeModToml(text);
    if (row.valid) {
      ASSERT_FALSE(err) << row.path << ": " << err.text;
      ASSERT_EQ(record.Mods.size(), 1u) << row.path;
      EXPECT_EQ(record.Mods[0].ModID, "\x1B") << row.path;
      ++valid;
    } else {
      EXPECT_TRUE(err) << row.path << " decodes once a mods table follows it";
      invalid += static_cast<bool>(err);
    }
  }
  std::cout << "pre-pass with an escaped mods table appended: " << valid
            << " valid cases decode it, " << invalid << " invalid cases still fail\n";
}

}  // namespace
