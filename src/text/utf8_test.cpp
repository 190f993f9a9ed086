// utf8_test.cpp - the UTF-8 codec at every boundary of RFC 3629.
#include "text/utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

struct Utf8Case {
  const char* label;
  std::string bytes;
  size_t length;  // 0: invalid
  char32_t codePoint;
};
const Utf8Case utf8Cases[] = {
    {"Nul", std::string("\0", 1), 1, 0},
    {"LastAscii", "\x7F", 1, 0x7F},
    {"FirstTwoByte", "\xC2\x80", 2, 0x80},
    {"LastTwoByte", "\xDF\xBF", 2, 0x7FF},
    {"FirstThreeByte", "\xE0\xA0\x80", 3, 0x800},
    {"LastBeforeSurrogates", "\xED\x9F\xBF", 3, 0xD7FF},
    {"FirstAfterSurrogates", "\xEE\x80\x80", 3, 0xE000},
    {"LastThreeByte", "\xEF\xBF\xBF", 3, 0xFFFF},
    {"FirstFourByte", "\xF0\x90\x80\x80", 4, 0x10000},
    {"LastCodePoint", "\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80", 0, 0},  // U+110000
    {"LeadF5", "\xF5\x80\x80\x80", 0, 0},
    {"OverlongTwoByte", "\xC1\xBF", 0, 0},
    {"OverlongNul", "\xC0\x80", 0, 0},
    {"OverlongThreeByte", "\xE0\x9F\xBF", 0, 0},
    {"OverlongFourByte", "\xF0\x8F\xBF\xBF", 0, 0},
    {"FirstSurrogate", "\xED\xA0\x80", 0, 0},  // U+D800
    {"LastSurrogate", "\xED\xBF\xBF", 0, 0},   // U+DFFF
    {"LoneContinuation", "\x80", 0, 0},
    {"TruncatedTwoByte", "\xC3", 0, 0},
    {"TruncatedFourByte", "\xF0\x9F\x98", 0, 0},
    {"BadThirdByte", "\xE2\x82\x41", 0, 0},
    {"LeadFF", "\xFF", 0, 0},
};
void PrintTo(const Utf8Case& row, std::ostream* os) { *os << row.label; }
class DecodeUtf8 : public testing::TestWithParam<Utf8Case> {};
TEST_P(DecodeUtf8, Boundaries) {
  char32_t cp = 0xFFFFFFFF;
  EXPECT_EQ(decodeUtf8(GetParam().bytes, cp), GetParam().length);
  if (GetParam().length != 0) {
    EXPECT_EQ(cp, GetParam().codePoint);
    std::string encoded;
    appendUtf8(encoded, cp);
    EXPECT_EQ(encoded, GetParam().bytes);
  }
}
INSTANTIATE_TEST_SUITE_P(Cases, DecodeUtf8, testing::ValuesIn(utf8Cases),
                         [](const auto& row) { return std::string(row.param.label); });

// Every cut through a text of each sequence length's first and last code point: the start kept
// is the text up to the last sequence boundary at or before the cut, known from the encoding.
TEST(WholeSequencesLength, EndsAtTheLastBoundaryBeforeACut) {
  std::string text;
  std::vector<size_t> boundaries{0};
  for (char32_t cp :
       {U'A', U'\x7F', U'\x80', U'\x7FF', U'\x800', U'\xFFFF', U'\x10000', U'\x10FFFF'}) {
    appendUtf8(text, cp);
    boundaries.push_back(text.size());
  }
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    const size_t expected = *(std::upper_bound(boundaries.begin(), boundaries.end(), cut) - 1);
    EXPECT_EQ(wholeSequencesLength(std::string_view(text).substr(0, cut)), expected) << cut;
  }
}

// Bytes that begin no sequence are never held back: nothing that follows could complete them.
TEST(WholeSequencesLength, KeepsBytesThatBeginNoSequence) {
  struct Row {
    std::string bytes;
    size_t length;
  };
  const Row rows[] = {
      {"", 0},
      {"\x80", 1},
      {"a\x80\x80\x80", 4},
      {"\xC0", 1},  // C0, C1: overlong
      {"\xC1\x80", 2},
      {"\xF5", 1},
      {"\xFF", 1},
      {"\xC3\xA9\x80", 3},
      {"x\xF4\x8F", 1},
      {"\xE4\xB8\xAD\xE4", 3},
  };
  for (const Row& row : rows) EXPECT_EQ(wholeSequencesLength(row.bytes), row.length) << row.bytes;
}

}  // namespace
