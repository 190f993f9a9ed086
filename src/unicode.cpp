// unicode.cpp - turns a mod's display name and version into a canonical jar file name.
#include "unicode.h"

#include <cassert>

#include "control_bytes.h"

size_t decodeUtf8(std::string_view s, char32_t& codePoint) {
  if (s.empty()) return 0;
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) {
    codePoint = lead;
    return 1;
  }
  // RFC 3629 §4: the lead byte fixes the length and the range of the second byte, which
  // rules out overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;  // a continuation byte, C0, C1 or F5..FF never begins a character
  }
  if (s.size() < length) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  char32_t value = lead & (0xFF >> (length + 1));
  value = (value << 6) | (byte(1) & 0x3F);
  for (size_t i = 2; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  codePoint = value;
  return length;
}

void appendUtf8(std::string& out, char32_t cp) {
  assert(cp <= 0x10FFFF);
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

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
