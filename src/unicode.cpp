// unicode.cpp - turns a mod's display name and version into a canonical jar file name.
#include "unicode.h"

#include <cassert>

#include "utf8.h"

namespace {

CharacterFilter buildCleanPattern() {
  CharacterFilter filter;
  for (char c : std::string_view("<>;:\"|?*")) filter.matches[static_cast<unsigned char>(c)] = true;
  return filter;
}

}  // namespace

const CharacterFilter cleanPattern = buildCleanPattern();

std::string cleanUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  while (!s.empty()) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, cp);
    if (length == 0) {
      out += s[0];  // not a character: the byte is kept as it is
      length = 1;
    } else if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else {
      out += "&#";
      out += std::to_string(static_cast<unsigned long>(cp));
      out += ';';
    }
    s.remove_prefix(length);
  }
  return out;
}

std::string jarFileName(std::string_view name, std::string_view version) {
  std::string fileName;
  fileName.reserve(name.size() + version.size() + 5);
  for (char c : cleanUnicode(name)) {
    if (!cleanPattern(static_cast<unsigned char>(c)) && c != '/') fileName += c;
  }
  fileName += '-';
  for (char c : version) {
    if (c != '/') fileName += c;
  }
  fileName += ".jar";
  // Every name ends in "-VERSION.jar", so it can be neither "." nor "..", and it holds no "/".
  assert(fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos);
  return fileName;
}
