// utf8.h - the UTF-8 codec (RFC 3629): one sequence decoded, one code point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Whether a decoded sequence may be a surrogate's three bytes (ED A0..BF 80..BF): refused by
// UTF-8 (RFC 3629 §3), allowed by the generalized UTF-8 that WTF-8 is made of (WTF-8 §3).
enum class Surrogates { refused, allowed };

// One sequence decoded: its length and code point, or, when the bytes do not begin a whole
// valid sequence, `valid` false and the length of their maximal ill-formed subpart (Unicode
// §3.9: the longest start of a valid sequence there, at least one byte).
struct DecodedSequence {
  size_t length;
  char32_t codePoint;
  bool valid;
};

// Decodes the sequence at the start of `s`, which is not empty: one decoder for UTF-8 and for
// WTF-8, which differ only in the surrogates.
template <Surrogates surrogates>
DecodedSequence decodeSequence(std::string_view s);

// Decodes the UTF-8 sequence at the start of `s` (RFC 3629). Returns its length (1-4) and
// stores its code point, or returns 0 when the first byte does not begin a valid sequence
// (overlong, surrogate, above U+10FFFF, truncated, or a stray byte) or `s` is empty.
size_t decodeUtf8(std::string_view s, char32_t& codePoint);

// Appends the UTF-8 encoding of `codePoint` (at most U+10FFFF) to `out`; a surrogate gets the
// three bytes of the same pattern, as WTF-8 writes an unpaired one.
void appendUtf8(std::string& out, char32_t codePoint);

// Returns the length of the longest start of `bytes` that does not end inside a sequence: when
// the last bytes are a lead byte (C2..F4) and fewer continuation bytes than it begins a sequence
// of, they are left out, for a text written in pieces that each are decoded on their own.
// Bytes that can begin no sequence are never left out.
size_t wholeSequencesLength(std::string_view bytes);
