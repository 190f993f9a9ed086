// unicode.cpp - turns a mod's display name and version into a canonical jar file name.
#include "unicode.h"

#include <cassert>
#include <charconv>
#include <cstdint>

#include "control_bytes.h"
#include "utf8.h"

namespace {

CharacterFilter buildCleanPattern() {
  CharacterFilter filter;
  for (char c : std::string_view("<>;:\"|?*")) filter.matches[static_cast<unsigned char>(c)] = true;
  return filter;
}

// Appends the bytes of cleanUnicode(s) that `keep` keeps to `out`, making no copy of its own: a
// display name may be megabytes long.
template <typename Keep>
void appendCleanUnicode(std::string& out, std::string_view s, Keep keep) {
  auto put = [&](char c) {
    if (keep(static_cast<unsigned char>(c))) out += c;
  };
  while (!s.empty()) {
    char32_t cp = 0;
    size_t length = decodeUtf8(s, cp);
    if (length == 0) {
      put(s[0]);  // not a character: the byte is kept as it is
      length = 1;
    } else if (cp < 0x80) {
      put(static_cast<char>(cp));
    } else {
      char digits[8];
      const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<uint32_t>(cp)).ptr;
      put('&');
      put('#');
      for (const char* d = digits; d != end; ++d) put(*d);
      put(';');
    }
    s.remove_prefix(length);
  }
}

}  // namespace

const CharacterFilter cleanPattern = buildCleanPattern();

std::string cleanUnicode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  appendCleanUnicode(out, s, [](unsigned char) { return true; });
  return out;
}

std::string jarFileName(std::string_view name, std::string_view version) {
  std::string fileName;
  fileName.reserve(name.size() + version.size() + 5);
  // U+0000-U+001F and U+007F are one byte each in UTF-8, never part of a longer sequence, so
  // dropping those bytes drops exactly those characters. A NUL would cut the path short in the
  // C library; a line feed or an escape byte in a file name could forge or hide a line of a log
  // or a listing.
  appendCleanUnicode(fileName, name, [](unsigned char byte) {
    return !cleanPattern(byte) && byte != '/' && !isControlByte(byte);
  });
  fileName += '-';
  for (char c : version) {
    if (c != '/' && !isControlByte(static_cast<unsigned char>(c))) fileName += c;
  }
  fileName += ".jar";
  // Every name ends in "-VERSION.jar", so it can be neither "." nor "..", and it holds no "/".
  assert(fileName != "." && fileName != ".." && fileName.find('/') == std::string::npos);
  return fileName;
}
