// wtf8.cpp - converts UTF-16 code units to WTF-8 bytes and back (WTF-8, S. Sapin).
#include "text/wtf8.h"

#include <cstdint>

#include "text/utf8.h"

namespace {

constexpr char32_t replacementCharacter = 0xFFFD;

bool isHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void appendUtf16(Utf16String& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<Utf16Char>(cp);
  } else {
    cp -= 0x10000;
    out += static_cast<Utf16Char>(0xD800 + (cp >> 10));
    out += static_cast<Utf16Char>(0xDC00 + (cp & 0x3FF));
  }
}

// One step of the decoder: the code point at the start of `s`, or, when `s` does not start
// with a whole sequence, the length of its maximal ill-formed subpart and `valid` false.
struct Decoded {
  size_t length;
  char32_t codePoint;
  bool valid;
};

// WTF-8 §3 is the generalized UTF-8 of RFC 3629 §4 with ED A0..BF (the surrogates) allowed as
// a lead byte and its second byte; the other second-byte ranges rule out overlong forms (E0,
// F0) and code points above U+10FFFF (F4) as in UTF-8.
Decoded decodeOne(std::string_view s) {
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead, true};
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, 0, false};  // a continuation byte, C0, C1 or F5..FF never begins a sequence
  }
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = i < s.size() ? byte(i) : 0;
    bool fits = i == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
    // The bytes read so far are a prefix of some sequence, so they are one maximal subpart.
    if (!fits) return {i, 0, false};
    value = (value << 6) | (next & 0x3F);
  }
  return {length, value, true};
}

// True when `s` starts with a low surrogate's 3-byte sequence (ED B0..BF 80..BF).
bool startsWithLowSurrogate(std::string_view s) {
  Decoded next = s.empty() ? Decoded{0, 0, false} : decodeOne(s);
  return next.valid && isLowSurrogate(next.codePoint);
}

}  // namespace

std::string wtf8FromUtf16(Utf16View units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    char32_t unit = static_cast<uint16_t>(units[i]);
    if (isHighSurrogate(unit) && i + 1 < units.size()) {
      char32_t trail = static_cast<uint16_t>(units[i + 1]);
      if (isLowSurrogate(trail)) {
        appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (trail - 0xDC00));
        ++i;
        continue;
      }
    }
    // A code point below U+10000, or an unpaired surrogate: WTF-8 writes it in the three bytes
    // UTF-8 would give it.
    appendUtf8(out, unit);
  }
  return out;
}

Utf16String utf16FromWtf8(std::string_view bytes) {
  Utf16String out;
  out.reserve(bytes.size());
  bool pairedTrail = false;  // the previous sequence was a high surrogate before this low one
  while (!bytes.empty()) {
    Decoded d = decodeOne(bytes);
    bytes.remove_prefix(d.length);
    if (!d.valid) {
      appendUtf16(out, replacementCharacter);
    } else if (pairedTrail) {
      appendUtf16(out, replacementCharacter);
      pairedTrail = false;
    } else if (isHighSurrogate(d.codePoint) && startsWithLowSurrogate(bytes)) {
      appendUtf16(out, replacementCharacter);
      pairedTrail = true;
    } else {
      appendUtf16(out, d.codePoint);
    }
  }
  return out;
}

bool isWellFormedWtf8(std::string_view bytes) {
  while (!bytes.empty()) {
    Decoded d = decodeOne(bytes);
    bytes.remove_prefix(d.length);
    if (!d.valid || (isHighSurrogate(d.codePoint) && startsWithLowSurrogate(bytes))) return false;
  }
  return true;
}
