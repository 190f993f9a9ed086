// wtf8_test.cpp - UTF-16 to WTF-8 and back: pairs, unpaired surrogates, ill-formed bytes.
#include "text/wtf8.h"

#include <gtest/gtest.h>

#include "text/utf8.h"

namespace {

Utf16String units(std::initializer_list<char16_t> list) {
  Utf16String out;
  for (char16_t unit : list) out += static_cast<Utf16Char>(unit);
  return out;
}

// Each row is a UTF-16 string and its one WTF-8 form; both directions must agree.
struct RoundTripCase {
  const char* label;
  Utf16String utf16;
  std::string wtf8;
};
const RoundTripCase roundTripCases[] = {
    {"Empty", units({}), ""},
    {"Ascii", units({'a', '.', 'j', 'a', 'r'}), "a.jar"},
    {"LastTwoByte", units({0x07FF}), "\xDF\xBF"},
    {"LastBeforeSurrogates", units({0xD7FF}), "\xED\x9F\xBF"},
    {"FirstAfterSurrogates", units({0xE000}), "\xEE\x80\x80"},
    {"LastUnit", units({0xFFFF}), "\xEF\xBF\xBF"},
    {"FirstPair", units({0xD800, 0xDC00}), "\xF0\x90\x80\x80"},  // U+10000
    {"LastPair", units({0xDBFF, 0xDFFF}), "\xF4\x8F\xBF\xBF"},   // U+10FFFF
    {"LoneHighAtEnd", units({'a', 0xD83D}), "a\xED\xA0\xBD"},    // its pair never came
    {"LoneHighBeforeAscii", units({0xDBFF, 'b'}),
     "\xED\xAF\xBF"
     "b"},
    {"LoneLow", units({0xDC00, 'c'}),
     "\xED\xB0\x80"
     "c"},
    {"LowThenHigh", units({0xDFFF, 0xD800}), "\xED\xBF\xBF\xED\xA0\x80"},  // two unpaired
    {"PairAfterLoneHigh", units({0xD800, 0xD83D, 0xDE00}), "\xED\xA0\x80\xF0\x9F\x98\x80"},
};
void PrintTo(const RoundTripCase& row, std::ostream* os) { *os << row.label; }
class Wtf8RoundTrip : public testing::TestWithParam<RoundTripCase> {};
TEST_P(Wtf8RoundTrip, BothDirections) {
  EXPECT_EQ(wtf8FromUtf16(GetParam().utf16), GetParam().wtf8);
  EXPECT_EQ(utf16FromWtf8(GetParam().wtf8), GetParam().utf16);
  EXPECT_TRUE(isWellFormedWtf8(GetParam().wtf8));
}
INSTANTIATE_TEST_SUITE_P(Cases, Wtf8RoundTrip, testing::ValuesIn(roundTripCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Bytes that no UTF-16 string gives: each maximal ill-formed subpart becomes one U+FFFD.
struct IllFormedCase {
  const char* label;
  std::string wtf8;
  Utf16String utf16;
};
constexpr char16_t fffd = 0xFFFD;
const IllFormedCase illFormedCases[] = {
    {"StrayContinuation",
     "a\x80"
     "b",
     units({'a', fffd, 'b'})},
    {"TwoContinuations", "\x80\xBF", units({fffd, fffd})},
    {"LeadFF", "\xFF", units({fffd})},
    {"OverlongNul", "\xC0\x80", units({fffd, fffd})},  // C0 begins nothing, 80 neither
    {"OverlongThreeByte", "\xE0\x9F\xBF", units({fffd, fffd, fffd})},
    {"AboveLastCodePoint", "\xF4\x90\x80\x80", units({fffd, fffd, fffd, fffd})},
    {"TruncatedAtEnd", "x\xF0\x9F\x98", units({'x', fffd})},  // one subpart of three bytes
    {"TruncatedBeforeAscii",
     "\xE2\x82"
     "A",
     units({fffd, 'A'})},
    // WTF-8 §3: a pair must be one 4-byte sequence; as two 3-byte ones (CESU-8) it is refused,
    // so that no two byte strings name the same UTF-16 string.
    {"PairAsTwoSequences", "\xED\xA0\xBD\xED\xB8\x80", units({fffd, fffd})},
};
void PrintTo(const IllFormedCase& row, std::ostream* os) { *os << row.label; }
class Wtf8IllFormed : public testing::TestWithParam<IllFormedCase> {};
TEST_P(Wtf8IllFormed, ReplacesEachSubpart) {
  EXPECT_FALSE(isWellFormedWtf8(GetParam().wtf8));
  EXPECT_EQ(utf16FromWtf8(GetParam().wtf8), GetParam().utf16);
}
INSTANTIATE_TEST_SUITE_P(Cases, Wtf8IllFormed, testing::ValuesIn(illFormedCases),
                         [](const auto& row) { return std::string(row.param.label); });

// Every code point outside the surrogates is plain UTF-8: RFC 3629's encoder is the oracle.
TEST(Wtf8, ScalarValuesAreUtf8) {
  for (char32_t cp = 0; cp <= 0x10FFFF; cp += (cp < 0x20000 ? 1 : 0x3F)) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    Utf16String utf16;
    if (cp < 0x10000) {
      utf16 += static_cast<Utf16Char>(cp);
    } else {
      utf16 += static_cast<Utf16Char>(0xD800 + ((cp - 0x10000) >> 10));
      utf16 += static_cast<Utf16Char>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    }
    std::string utf8;
    appendUtf8(utf8, cp);
    ASSERT_EQ(wtf8FromUtf16(utf16), utf8) << "U+" << std::hex << static_cast<uint32_t>(cp);
    ASSERT_EQ(utf16FromWtf8(utf8), utf16) << "U+" << std::hex << static_cast<uint32_t>(cp);
  }
}

// Any two units, paired or not, come back unchanged: no name is lost on its way through.
TEST(Wtf8, EveryUnitBesideASurrogateRoundTrips) {
  const char16_t neighbours[] = {0, 'a', 0xD7FF, 0xD800, 0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFFFF};
  for (uint32_t unit = 0; unit <= 0xFFFF; ++unit) {
    for (char16_t next : neighbours) {
      Utf16String utf16 = units({static_cast<char16_t>(unit), next});
      std::string wtf8 = wtf8FromUtf16(utf16);
      ASSERT_TRUE(isWellFormedWtf8(wtf8)) << std::hex << unit << ' ' << static_cast<uint32_t>(next);
      ASSERT_EQ(utf16FromWtf8(wtf8), utf16)
          << std::hex << unit << ' ' << static_cast<uint32_t>(next);
    }
  }
}

}  // namespace
