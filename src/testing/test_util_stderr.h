// test_util_stderr.h - the matcher of a death test's standard error, the same pattern on every
// system.
#pragma once

#include <gtest/gtest.h>

#include <string>

// Returns a death test's matcher of standard error: a match of the POSIX extended regular
// expression `pattern` anywhere in it, as GoogleTest reads a pattern on Linux. (On Windows
// GoogleTest knows only its "simple" syntax, without [] and {}, so std::regex reads it there.)
testing::Matcher<const std::string&> stderrMatches(const std::string& pattern);
