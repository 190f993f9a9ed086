// reference_utf8.cpp - UTF-8 by the bit patterns of RFC 3629 §3, then the range rules.
#include "reference_utf8.h"

#include <cassert>

namespace reference {

size_t utf8SequenceAt(std::string_view s, char32_t& codePoint) {
  if (s.empty()) return 0;
  const auto first = static_cast<unsigned char>(s[0]);
  // Unlike the tool's reader, which fixes the second byte's range by the lead byte, this one
  // decodes by the bit patterns alone and then applies the ranges to the code point.
  size_t length = 0;
  char32_t value = 0;
  if ((first & 0x80) == 0x00) {
    length = 1, value = first;
  } else if ((first & 0xE0) == 0xC0) {
    length = 2, value = first & 0x1F;
  } else if ((first & 0xF0) == 0xE0) {
    length = 3, value = first & 0x0F;
  } else if ((first & 0xF8) == 0xF0) {
    length = 4, value = first & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(s[i]);
    if ((next & 0xC0) != 0x80) return 0;
    value = value << 6 | (next & 0x3F);
  }
  static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < smallest[length]) return 0;            // overlong
  if (value >= 0xD800 && value <= 0xDFFF) return 0;  // a surrogate
  if (value > 0x10FFFF) return 0;
  codePoint = value;
  return length;
}

bool isUtf8(std::string_view s) {
  while (!s.empty()) {
    char32_t codePoint = 0;
    const size_t length = utf8SequenceAt(s, codePoint);
    if (length == 0) return false;
    s.remove_prefix(length);
  }
  return true;
}

void putUtf8(std::string& out, char32_t codePoint) {
  assert(codePoint <= 0x10FFFF);
  if (codePoint < 0x80) {
    out.push_back(static_cast<char>(codePoint));
    return;
  }
  const size_t length = codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
  static constexpr unsigned char leadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
  char bytes[4];
  for (size_t i = length; i-- > 1;) {
    bytes[i] = static_cast<char>(0x80 | (codePoint & 0x3F));
    codePoint >>= 6;
  }
  bytes[0] = static_cast<char>(leadMarks[length] | codePoint);
  out.append(bytes, length);
}

}  // namespace reference
