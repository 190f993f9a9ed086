// test_util_stderr_posix.cpp - a death test's standard error matched by GoogleTest's own POSIX
// regular expressions.
#include "testing/test_util_stderr.h"

testing::Matcher<const std::string&> stderrMatches(const std::string& pattern) {
  return testing::ContainsRegex(pattern);
}
