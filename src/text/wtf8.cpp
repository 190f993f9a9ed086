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

// WTF-8 §3 is the generalized UTF-8 of RFC 3629 §4 with ED A0..BF (the surrogates) allowed as
// a lead byte and its second byte.
DecodedSequence decodeOne(std::string_view s) { return decodeSequence<Surrogates::allowed>(s); }

// True when `s` starts with a low surrogate's 3-byte sequence (ED B0..BF 80..BF).
bool startsWithLowSurrogate(std::string_view s) {
  const DecodedSequence next = s.empty() ? DecodedSequence{0, 0, false} : decodeOne(s);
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
    const DecodedSequence d = decodeOne(bytes);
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
    const DecodedSequence d = decodeOne(bytes);
    bytes.remove_prefix(d.length);
    if (!d.valid || (isHighSurrogate(d.codePoint) && startsWithLowSurrogate(bytes))) return false;
  }
  return true;
}
