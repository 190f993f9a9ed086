// byte_scan_test.cpp - the scan finds the first byte it stops at, in the 16-byte, 8-byte and
// byte-by-byte parts alike.
#include "text/byte_scan.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each of the scans the code makes, beside a plain test of the bytes it stops at.
struct ScanCase {
  const char* label;
  size_t (*scan)(std::string_view text, size_t at);
  bool (*stops)(unsigned char c);
};
const ScanCase scanCases[] = {
    {"LogEscapes",
     [](std::string_view t, size_t at) { return findControlOr<0x7F, 0xC2, 0xE2>(t, at); },
     [](unsigned char c) { return c < 0x20 || c == 0x7F || c == 0xC2 || c == 0xE2; }},
    {"JsonStringRun", [](std::string_view t, size_t at) { return findControlOr<'"', '\\'>(t, at); },
     [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }},
    {"JsonStringRunToNonAscii",
     [](std::string_view t, size_t at) { return findControlOr<'"', '\\'>(t, at, true); },
     [](unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }},
};
void PrintTo(const ScanCase& row, std::ostream* os) { *os << row.label; }

class FindControlOr : public testing::TestWithParam<ScanCase> {};

// Every byte value at every place of a text longer than two SSE2 chunks, behind fillers that
// stop nothing but sit next to bytes that do (a borrow from one must flag no neighbour): the
// scan stops at the byte exactly when it is one to stop at.
TEST_P(FindControlOr, StopsAtTheFirstStopByteAnywhere) {
  const ScanCase& row = GetParam();
  for (const char filler : {'a', ' ', '!', '#', '~', ']'}) {
    for (size_t length = 0; length <= 35; ++length) {
      for (size_t place = 0; place < length; ++place) {
        for (unsigned value = 0; value < 256; ++value) {
          std::string text(length, filler);
          text[place] = static_cast<char>(value);
          const size_t expected = row.stops(static_cast<unsigned char>(value)) ? place : length;
          ASSERT_EQ(row.scan(text, 0), expected)
              << "byte 0x" << std::hex << value << std::dec << " at " << place << " of " << length
              << " after '" << filler << "'";
        }
      }
    }
  }
}

// A scan from inside the text passes over stop bytes before its start, and stops at the
// first after it, whichever part of the scan reaches it.
TEST_P(FindControlOr, StartsWhereItIsTold) {
  const ScanCase& row = GetParam();
  std::string text(40, 'x');
  text[3] = '\n';
  text[30] = '\0';
  for (size_t at = 0; at <= text.size(); ++at) {
    const size_t expected = at <= 3 ? 3 : at <= 30 ? 30 : text.size();
    EXPECT_EQ(row.scan(text, at), expected) << "from " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, FindControlOr, testing::ValuesIn(scanCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
