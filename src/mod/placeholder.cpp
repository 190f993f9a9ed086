// placeholder.cpp - a version its build never filled in, and Minecraft's formatting codes in a
// name.
#include "mod/placeholder.h"

#include <algorithm>
#include <cstddef>

#include "text/utf8.h"

namespace {

bool isAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isTokenNameCharacter(char c) { return (c >= 'A' && c <= 'Z') || isAsciiDigit(c) || c == '_'; }

// Whether an "@NAME@" token starts at `at`, which holds "@". A name has a capital letter: "@1@"
// is no build tool's.
bool isAtToken(std::string_view version, size_t at) {
  size_t end = at + 1;
  bool capital = false;
  for (; end < version.size() && isTokenNameCharacter(version[end]); ++end) {
    capital = capital || (version[end] >= 'A' && version[end] <= 'Z');
  }
  return capital && end < version.size() && version[end] == '@';
}

// Whether `prefix` ("ANT:", "GRADLE:") starts a token at `at`: not inside a longer word, and
// followed by a name.
bool isToolToken(std::string_view version, size_t at, std::string_view prefix) {
  if (version.substr(at, prefix.size()) != prefix) return false;
  if (at > 0 && (isAsciiLetter(version[at - 1]) || isAsciiDigit(version[at - 1]))) return false;
  size_t next = at + prefix.size();
  return next < version.size() && (isAsciiLetter(version[next]) || version[next] == '_');
}

}  // namespace

bool isPlaceholderVersion(std::string_view version) {
  if (version.empty()) return true;
  for (size_t i = 0; i < version.size(); ++i) {
    char c = version[i];
    if (c == '$' && i + 1 < version.size() &&
        (version[i + 1] == '{' || isAsciiLetter(version[i + 1])))
      return true;
    if (c == '@' && isAtToken(version, i)) return true;
    if ((c == 'A' && isToolToken(version, i, "ANT:")) ||
        (c == 'G' && isToolToken(version, i, "GRADLE:")))
      return true;
  }
  return false;
}

std::string withoutFormattingCodes(std::string_view name) {
  std::string out(name);
  removeFormattingCodes(out);
  return out;
}

void removeFormattingCodes(std::string& name) {
  static constexpr std::string_view sectionSign = "\xC2\xA7";
  size_t sign = name.find(sectionSign);
  // Compacted in place, each kept run moved down over what went: a name can be megabytes long.
  size_t kept = sign;  // the end of what is kept so far
  while (sign != std::string::npos) {
    size_t next = sign + sectionSign.size();
    if (next < name.size()) {
      char32_t codePoint = 0;
      const size_t length = decodeUtf8(std::string_view(name).substr(next), codePoint);
      next += length == 0 ? 1 : length;
    }
    sign = name.find(sectionSign, next);
    const size_t end = sign == std::string::npos ? name.size() : sign;
    std::copy(name.begin() + static_cast<ptrdiff_t>(next),
              name.begin() + static_cast<ptrdiff_t>(end),
              name.begin() + static_cast<ptrdiff_t>(kept));
    kept += end - next;
    if (sign == std::string::npos) name.resize(kept);
  }
}
