// control_bytes_test.cpp - which bytes are escaped, and how.
#include "control_bytes.h"

#include <gtest/gtest.h>

namespace {

// `label` becomes part of the test's name, so each must be unique and made of characters
// GoogleTest accepts there.
struct EscapeCase {
  const char* label;
  std::string text, escaped;
};
const EscapeCase escapeCases[] = {
    {"Empty", "", ""},
    {"PlainKept", "a.jar >> M-1.jar", "a.jar >> M-1.jar"},
    {"Nul", std::string("a\0b", 3), "a\\x00b"},
    {"LineFeedAndCarriageReturn", "x\r\ny", "x\\x0D\\x0Ay"},
    {"LastBelowSpace", "\x1F", "\\x1F"},
    {"SpaceKept", " ", " "},
    {"TildeKept", "~", "~"},
    {"Delete", "\x7F", "\\x7F"},
    {"EscapeByteAtTheEnds", "\x1B[31mred\x1B", "\\x1B[31mred\\x1B"},
    {"HighBytesKept", "\x80\xC3\xA9\xFF", "\x80\xC3\xA9\xFF"},  // UTF-8, or a name's own bytes
    {"BackslashKept", "\\x0A", "\\x0A"},
};
// GoogleTest finds this overload by argument type and prints the label for a failing row instead
// of the struct's raw bytes.
void PrintTo(const EscapeCase& row, std::ostream* os) { *os << row.label; }
class EscapeControlBytes : public testing::TestWithParam<EscapeCase> {};
TEST_P(EscapeControlBytes, WritesEachAsHex) {
  EXPECT_EQ(escapeControlBytes(GetParam().text), GetParam().escaped);
  // The length is checked on its own because the writer relies on it for the size of its buffer.
  EXPECT_EQ(escapedLength(GetParam().text), GetParam().escaped.size());
}
// The lambda replaces the default numeric suffix, giving names such as
// Cases/EscapeControlBytes.WritesEachAsHex/Nul.
INSTANTIATE_TEST_SUITE_P(Cases, EscapeControlBytes, testing::ValuesIn(escapeCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
