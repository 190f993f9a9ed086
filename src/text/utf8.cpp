// utf8.cpp - decodes and encodes one UTF-8 sequence (RFC 3629).
#include "text/utf8.h"

#include <cassert>

template <Surrogates surrogates>
DecodedSequence decodeSequence(std::string_view s) {
  assert(!s.empty());
  auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {1, lead, true};
  // RFC 3629 §4: the lead byte fixes the length and the range of the second byte, which
  // rules out overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
  // WTF-8 §3 takes ED's second byte through BF, for the surrogates.
  size_t length;
  unsigned char low = 0x80, high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (surrogates == Surrogates::refused && lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {1, 0, false};  // a continuation byte, C0, C1 or F5..FF never begins a character
  }
  char32_t value = lead & (0xFF >> (length + 1));
  for (size_t i = 1; i < length; ++i) {
    const unsigned char next = i < s.size() ? byte(i) : 0;
    const bool fits = i == 1 ? (next >= low && next <= high) : (next & 0xC0) == 0x80;
    // The bytes read so far are a prefix of some sequence, so they are one maximal subpart.
    if (!fits) return {i, 0, false};
    value = (value << 6) | (next & 0x3F);
  }
  return {length, value, true};
}

template DecodedSequence decodeSequence<Surrogates::refused>(std::string_view s);
template DecodedSequence decodeSequence<Surrogates::allowed>(std::string_view s);

size_t decodeUtf8(std::string_view s, char32_t& codePoint) {
  if (s.empty()) return 0;
  const DecodedSequence decoded = decodeSequence<Surrogates::refused>(s);
  if (!decoded.valid) return 0;
  codePoint = decoded.codePoint;
  return decoded.length;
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

size_t wholeSequencesLength(std::string_view bytes) {
  const size_t size = bytes.size();
  // RFC 3629 §4: a sequence is at most 4 bytes, so only the last 3 can be a sequence's start.
  for (size_t back = 1; back <= 3 && back <= size; ++back) {
    const auto byte = static_cast<unsigned char>(bytes[size - back]);
    if (byte >= 0x80 && byte <= 0xBF) continue;  // a continuation byte: its lead is further back
    const size_t length = byte >= 0xC2 && byte <= 0xDF   ? 2
                          : byte >= 0xE0 && byte <= 0xEF ? 3
                          : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                         : 1;
    return length > back ? size - back : size;
  }
  return size;
}
