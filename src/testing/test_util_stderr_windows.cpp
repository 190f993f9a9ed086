// test_util_stderr_windows.cpp - a death test's standard error matched by std::regex's POSIX
// extended regular expressions, where GoogleTest has only its "simple" ones.
#include <regex>
#include <string_view>

#include "testing/test_util_stderr.h"

namespace {

// POSIX leaves "\\" before a character that is not special undefined; glibc reads "\\]" as "]",
// and the patterns are written for it, while libstdc++'s std::regex refuses them. Outside a
// bracket expression such a character stands for itself without the backslash.
std::string withoutIdleEscapes(const std::string& pattern) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size() &&
        std::string_view(".[\\()*+?{}|^$").find(pattern[i + 1]) == std::string_view::npos) {
      continue;
    }
    out += pattern[i];
    if (pattern[i] == '\\' && i + 1 < pattern.size()) out += pattern[++i];
  }
  return out;
}

class ExtendedRegexMatcher : public testing::MatcherInterface<const std::string&> {
 public:
  explicit ExtendedRegexMatcher(const std::string& pattern)
      : pattern_(pattern), regex_(withoutIdleEscapes(pattern), std::regex::extended) {}
  bool MatchAndExplain(const std::string& text, testing::MatchResultListener*) const override {
    return std::regex_search(text, regex_);
  }
  void DescribeTo(std::ostream* os) const override {
    *os << "contains regular expression \"" << pattern_ << "\"";
  }
  void DescribeNegationTo(std::ostream* os) const override {
    *os << "does not contain regular expression \"" << pattern_ << "\"";
  }

 private:
  std::string pattern_;
  std::regex regex_;
};

}  // namespace

testing::Matcher<const std::string&> stderrMatches(const std::string& pattern) {
  return testing::Matcher<const std::string&>(new ExtendedRegexMatcher(pattern));
}
