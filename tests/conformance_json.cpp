// conformance_json.cpp - the JSON decoder against JSONTestSuite, as the tool reads a descriptor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mod/json_decoder.h"
#include "testing/test_util.h"

namespace {

namespace fs = std::filesystem;

const fs::path suiteDir = MODTIDY_SUITE_DIR;

struct SuiteCase {
  std::string fileName;
  std::string text;  // with every line feed removed, as readMod hands it to the decoder
};

std::vector<SuiteCase> loadSuite() {
  std::vector<SuiteCase> cases;
  for (const fs::directory_entry& entry : fs::directory_iterator(suiteDir)) {
    if (entry.path().extension() != ".json") continue;
    std::string text = readFile(entry.path().string());
    std::erase(text, '\n');
    cases.push_back({entry.path().filename().string(), std::move(text)});
  }
  std::sort(cases.begin(), cases.end(),
            [](const SuiteCase& a, const SuiteCase& b) { return a.fileName < b.fileName; });
  return cases;
}

bool decodes(const std::string& text) { return !decodeFabricModJson(text).err; }

// The same case as the value of a key that selects no field: here the top-level rule does not
// decide, so the grammar and the skipper do.
std::string wrapped(const std::string& text) { return "{\"x\": " + text + "}"; }

// The suite leaves these to the parser; our rules decide them. Bare, every case but one is an
// array (or not UTF-8 at all) and fails because the record takes only an object or null.
// Wrapped, magnitudes pass because numbers are never converted, and surrogate escapes and bytes
// that are not UTF-8 pass because a skipped string is only checked for its grammar (a field
// would hold U+FFFD for them). UTF-16 text and a byte-order mark fail.
struct Verdict {
  bool bare, wrapped;  // true: decodes
};
const std::map<std::string, Verdict> implementationDefined = {
    {"i_number_double_huge_neg_exp.json", {false, true}},
    {"i_number_huge_exp.json", {false, true}},
    {"i_number_neg_int_huge_exp.json", {false, true}},
    {"i_number_pos_double_huge_exp.json", {false, true}},
    {"i_number_real_neg_overflow.json", {false, true}},
    {"i_number_real_pos_overflow.json", {false, true}},
    {"i_number_real_underflow.json", {false, true}},
    {"i_number_too_big_neg_int.json", {false, true}},
    {"i_number_too_big_pos_int.json", {false, true}},
    {"i_number_very_big_negative_int.json", {false, true}},
    {"i_object_key_lone_2nd_surrogate.json", {true, true}},  // {"\uDFAA":0}: a key, no field
    {"i_string_1st_surrogate_but_2nd_missing.json", {false, true}},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", {false, true}},
    {"i_string_UTF-16LE_with_BOM.json", {false, false}},
    {"i_string_UTF-8_invalid_sequence.json", {false, true}},
    {"i_string_UTF8_surrogate_U+D800.json", {false, true}},
    {"i_string_incomplete_surrogate_and_escape_valid.json", {false, true}},
    {"i_string_incomplete_surrogate_pair.json", {false, true}},
    {"i_string_incomplete_surrogates_escape_valid.json", {false, true}},
    {"i_string_invalid_lonely_surrogate.json", {false, true}},
    {"i_string_invalid_surrogate.json", {false, true}},
    {"i_string_invalid_utf-8.json", {false, true}},
    {"i_string_inverted_surrogates_U+1D11E.json", {false, true}},
    {"i_string_iso_latin_1.json", {false, true}},
    {"i_string_lone_second_surrogate.json", {false, true}},
    {"i_string_lone_utf8_continuation_byte.json", {false, true}},
    {"i_string_not_in_unicode_range.json", {false, true}},
    {"i_string_overlong_sequence_2_bytes.json", {false, true}},
    {"i_string_overlong_sequence_6_bytes.json", {false, true}},
    {"i_string_overlong_sequence_6_bytes_null.json", {false, true}},
    {"i_string_truncated-utf-8.json", {false, true}},
    {"i_string_utf16BE_no_BOM.json", {false, false}},
    {"i_string_utf16LE_no_BOM.json", {false, false}},
    {"i_structure_500_nested_arrays.json", {false, true}},
    {"i_structure_UTF-8_BOM_empty_object.json", {false, false}},  // RFC 8259 §8.1
};

// Line-feed removal turns this one invalid case into a valid one once it is wrapped: its only
// fault is a raw line feed inside a string.
const std::string validOnceLineFeedsGo = "n_string_unescaped_newline.json";

// The top-level value of a valid case decodes only if it is an object or null.
bool isObjectOrNull(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  return first != std::string::npos && (text[first] == '{' || text[first] == 'n');
}

TEST(JsonTestSuite, VerdictsAfterLineFeedRemoval) {
  std::vector<SuiteCase> cases = loadSuite();
  ASSERT_FALSE(cases.empty()) << "no cases in " << suiteDir.string();

  // Tallies of what happened, for the record; the expectations above them judge it.
  int yObjects = 0, yOthers = 0, yObjectsDecoded = 0, yOthersDecoded = 0, yWrappedDecoded = 0;
  int nCases = 0, nBareDecoded = 0, nWrappedDecoded = 0;
  int iCases = 0, iBareDecoded = 0, iWrappedDecoded = 0;
  for (const SuiteCase& c : cases) {
    SCOPED_TRACE(c.fileName);
    char kind = c.fileName[0];
    bool bare = decodes(c.text);
    bool inObject = decodes(wrapped(c.text));
    if (kind == 'y') {
      if (isObjectOrNull(c.text)) {
        ++yObjects;
        yObjectsDecoded += bare;
        EXPECT_TRUE(bare) << "valid object or null fails";
      } else {
        ++yOthers;
        yOthersDecoded += bare;
        EXPECT_FALSE(bare) << "valid, but the record takes only an object or null";
      }
      EXPECT_TRUE(inObject) << "valid case fails as a member's value";
      yWrappedDecoded += inObject;
    } else if (kind == 'n') {
      ++nCases;
      EXPECT_FALSE(bare) << "invalid case decodes";
      EXPECT_EQ(inObject, c.fileName == validOnceLineFeedsGo) << "as a member's value";
      nBareDecoded += bare;
      nWrappedDecoded += inObject;
    } else if (kind == 'i') {
      ++iCases;
      auto pinned = implementationDefined.find(c.fileName);
      if (pinned == implementationDefined.end()) {
        ADD_FAILURE() << "no verdict pinned for this case";
        continue;
      }
      EXPECT_EQ(bare, pinned->second.bare);
      EXPECT_EQ(inObject, pinned->second.wrapped) << "as a member's value";
      iBareDecoded += bare;
      iWrappedDecoded += inObject;
    } else {
      ADD_FAILURE() << "case of unknown kind";
    }
  }
  EXPECT_EQ(static_cast<size_t>(iCases), implementationDefined.size())
      << "a pinned i_ case is missing from the suite";

  std::printf(
      "JSONTestSuite, %zu cases, line feeds removed\n"
      "  bare:    y_ %d decode (of %d objects or null) and %d of %d other top-level values; "
      "n_ %d of %d decode; i_ %d of %d decode\n"
      "  wrapped: y_ %d of %d decode; n_ %d of %d decode (only %s may); i_ %d of %d decode\n",
      cases.size(), yObjectsDecoded, yObjects, yOthersDecoded, yOthers, nBareDecoded, nCases,
      iBareDecoded, iCases, yWrappedDecoded, yObjects + yOthers, nWrappedDecoded, nCases,
      validOnceLineFeedsGo.c_str(), iWrappedDecoded, iCases);
}

}  // namespace
