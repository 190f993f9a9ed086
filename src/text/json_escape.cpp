// json_escape.cpp - decodes one escape of a JSON string.
#include "text/json_escape.h"

#include "text/utf8.h"

namespace {

// Returns 0 to 15, or -1 for any other character, so a caller can tell a bad digit from the digit
// 0.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The UTF-16 code unit of the four hexadecimal digits at `pos`, or -1 when they are not there;
// `pos` moves past the digits read.
int32_t readHex4(std::string_view text, size_t& pos) {
  int32_t unit = 0;
  for (int i = 0; i < 4; ++i) {
    const int digit = pos < text.size() ? hexValue(text[pos]) : -1;
    // The bounds check comes first, so a text that ends early gives -1 like a wrong character
    // does. `pos` moves only after a digit is accepted, which leaves it on the byte at fault.
    if (digit < 0) return -1;
    unit = unit << 4 | digit;
    ++pos;
  }
  return unit;
}

}  // namespace

JsonEscapeFault readJsonEscape(std::string_view text, size_t& pos, std::string* out) {
  if (pos == text.size()) return JsonEscapeFault::badEscape;
  char single;
  switch (text[pos]) {
    case '"':
    case '\\':
    case '/':
      single = text[pos];
      break;
    case 'b':
      single = '\b';
      break;
    case 'f':
      single = '\f';
      break;
    case 'n':
      single = '\n';
      break;
    case 'r':
      single = '\r';
      break;
    case 't':
      single = '\t';
      break;
    case 'u': {
      ++pos;
      const int32_t unit = readHex4(text, pos);
      if (unit < 0) return JsonEscapeFault::badHex;
      // A caller that only checks stops here. The second half of a surrogate pair is then read as
      // an escape of its own, which passes or fails on its digits alone.
      if (out == nullptr) return JsonEscapeFault::none;
      char32_t codePoint = static_cast<char32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDFFF) {
        codePoint = 0xFFFD;
        if (unit <= 0xDBFF && text.substr(pos, 2) == "\\u") {
          // Reads ahead with a separate position: unless a low surrogate follows, `pos` stays at
          // the second backslash and that escape is read again on its own.
          size_t at = pos + 2;
          const int32_t low = readHex4(text, at);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            codePoint = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                        (static_cast<char32_t>(low) - 0xDC00);
            pos = at;
          }
        }
      }
      appendUtf8(*out, codePoint);
      return JsonEscapeFault::none;
    }
    default:
      return JsonEscapeFault::badEscape;
  }
  ++pos;
  if (out != nullptr) *out += single;
  return JsonEscapeFault::none;
}
