// utf8.h - the UTF-8 codec (RFC 3629): one sequence decoded, one code point encoded.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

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
