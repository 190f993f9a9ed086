// unicode.cpp - turns a mod's display name and version into a canonical jar file name.
#include "unicode.h"

#include <cassert>

#include "control_bytes.h"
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
  // U+0000-U+001F and U+007F are one byte each in UTF-8, never part of a longer sequence, so
  // dropping those bytes drops exactly those characters. A NUL would cut the path short in the
  // C library; a line feed or an escape byte in a file name could forge or hide a line of a log
  // or a listing.
  for (char c : cleanUnicode(name)) {
    const auto byte = static_cast<unsigned char>(c);
    if (!cleanPattern(byte) && c != '/' && !isControlByte(byte)) fileName += c;
  }
  fileName += '-';
  for (char c : version) {
    if (c != '/' && !isControlByte(static_cast<unsigned char>(c))) fileName += c;
  }
  fileName += ".jar";
  // Every name ends in "-VERSION.jar", so it can be neither "." nor "..", and it holds no "/".
  assert(fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos);
  return fileName;
}
