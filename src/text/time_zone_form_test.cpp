// time_zone_form_test.cpp - which TZ values the Windows C runtime reads.
#include "text/time_zone_form.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// `label` becomes part of the test's name, so it must be unique and hold only letters, digits or
// underscores; `read` is the expected answer.
struct ZoneCase {
  const char* label;
  std::string zone;
  bool read;
};
// Most rejected rows stop at a different step: "IST-123" has two digits taken as hours and then
// fails at "3", where a name must begin, while "EST5EDT1" reads through the second name and fails
// for the "1" left over.
const ZoneCase zoneCases[] = {
    {"HalfHour", "IST-5:30", true},
    {"WithSeconds", "XYZ+1:02:03", true},
    {"DaylightName", "EST5EDT", true},
    {"TwoDigitHours", "NZT-12", true},
    {"Zero", "UTC0", true},
    {"LowerCase", "abc3", true},
    {"OlsonName", "Europe/Berlin", false},
    {"UtcAlone", "UTC", true},  // read as offset 0, as Linux reads it
    {"GmtAlone", "GMT", true},
    {"OtherNameAlone", "CET", false},  // offset 0 to the runtime, Central Europe to Linux
    {"PosixRule", "CET-1CEST,M3.5.0,M10.5.0/3", false},
    {"QuotedName", "<+0530>-5:30", false},
    {"ShortName", "IS-5", false},
    {"ThreeDigitHours", "IST-123", false},
    {"OneDigitMinutes", "IST-5:3", false},
    {"TrailingColon", "IST-5:", false},
    {"ShortDaylightName", "EST5ED", false},
    {"SomethingAfter", "EST5EDT1", false},
    {"Empty", "", false},
    {"SignAlone", "IST-", false},
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// `ZoneCase`.
void PrintTo(const ZoneCase& row, std::ostream* os) { *os << row.label; }
class RuntimeTimeZone : public testing::TestWithParam<ZoneCase> {};
TEST_P(RuntimeTimeZone, IsReadOnlyInItsOneForm) {
  EXPECT_EQ(isRuntimeTimeZone(GetParam().zone), GetParam().read) << GetParam().zone;
}
INSTANTIATE_TEST_SUITE_P(Cases, RuntimeTimeZone, testing::ValuesIn(zoneCases),
                         [](const auto& row) { return std::string(row.param.label); });

}  // namespace
