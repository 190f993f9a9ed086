// byte_scan.h - the first of a few kinds of byte in a text, sixteen bytes at a time where SSE2
// is there, eight at a time otherwise.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__SSE2__) && !defined(MODTIDY_NO_SIMD)
#include <emmintrin.h>
#endif

// The bytes below 0x20 and `stops`, for the last few bytes of a scan.
template <unsigned char... stops>
inline constexpr std::array<bool, 256> controlOrStop = [] {
  std::array<bool, 256> table{};
  for (unsigned c = 0; c < 0x20; ++c) table[c] = true;
  ((table[stops] = true), ...);
  return table;
}();

// Returns the offset of the first byte at or after `at` that is a control character (below
// 0x20), one of `stops`, or with `nonAscii` any byte of 0x80 and above; or the text's size.
// Log lines and descriptors' strings are mostly plain text, so a word is tested for each kind
// of byte at once; its lowest flagged byte is always a true one (a borrow only moves upwards
// from it).
template <unsigned char... stops>
inline size_t findControlOr(std::string_view text, size_t at, bool nonAscii = false) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
#if defined(__SSE2__) && !defined(MODTIDY_NO_SIMD)
  const __m128i lastControl = _mm_set1_epi8(0x1F);
  while (size - at >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
    __m128i flagged = _mm_cmpeq_epi8(_mm_max_epu8(chunk, lastControl), lastControl);
    ((flagged =
          _mm_or_si128(flagged, _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(stops))))),
     ...);
    auto mask = static_cast<unsigned>(_mm_movemask_epi8(flagged));
    if (nonAscii) mask |= static_cast<unsigned>(_mm_movemask_epi8(chunk));
    if (mask != 0) return at + static_cast<size_t>(std::countr_zero(mask));
    at += 16;
  }
#endif
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t ones = 0x0101010101010101;
    constexpr uint64_t highBits = 0x8080808080808080;
    while (size - at >= 8) {
      uint64_t word;
      std::memcpy(&word, bytes + at, sizeof word);
      uint64_t flagged = (word - ones * 0x20) & ~word;
      ((flagged |= ((word ^ (ones * stops)) - ones) & ~(word ^ (ones * stops))), ...);
      if (nonAscii) flagged |= word;
      flagged &= highBits;
      if (flagged != 0) return at + static_cast<size_t>(std::countr_zero(flagged) / 8);
      at += 8;
    }
  }
  for (; at < size; ++at) {
    const unsigned char c = bytes[at];
    if (controlOrStop<stops...>[c] || (nonAscii && c >= 0x80)) break;
  }
  return at;
}
