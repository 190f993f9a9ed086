// kept_text.cpp - a long value kept as its length and SHA-256 digest.
#include "base/kept_text.h"

#include <cstdint>
#include <cstring>

namespace {

// FIPS 180-4 4.2.2: the first 32 bits of the fractional parts of the cube roots of the first 64
// primes.
constexpr uint32_t roundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// `n` must stay between 1 and 31: at 0 or 32 one of the two shifts would be by the full width,
// which is undefined. The callers pass 2 to 25.
uint32_t rotateRight(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

// FIPS 180-4 6.2.2: one 64-byte block into the hash value.
void compress(uint32_t state[8], const unsigned char* block) {
  uint32_t w[64];
  for (int t = 0; t < 16; ++t) {
    // Words are read most significant byte first, whatever the machine's own order. Each byte is
    // widened to uint32_t before the shift, as a plain byte would promote to int and 0x80 << 24
    // would not fit it.
    w[t] = uint32_t{block[4 * t]} << 24 | uint32_t{block[4 * t + 1]} << 16 |
           uint32_t{block[4 * t + 2]} << 8 | uint32_t{block[4 * t + 3]};
  }
  // Each further word draws on words 2, 7, 15 and 16 places back, so the schedule must be filled
  // in ascending order.
  for (int t = 16; t < 64; ++t) {
    const uint32_t s0 = rotateRight(w[t - 15], 7) ^ rotateRight(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const uint32_t s1 = rotateRight(w[t - 2], 17) ^ rotateRight(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int t = 0; t < 64; ++t) {
    const uint32_t s1 = rotateRight(e, 6) ^ rotateRight(e, 11) ^ rotateRight(e, 25);
    const uint32_t choose = (e & f) ^ (~e & g);
    const uint32_t t1 = h + s1 + choose + roundConstants[t] + w[t];
    const uint32_t s0 = rotateRight(a, 2) ^ rotateRight(a, 13) ^ rotateRight(a, 22);
    const uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
    const uint32_t t2 = s0 + majority;
    // The variables shift along by one from the far end, so each takes its neighbour's old value;
    // `e` must be set before `d` is overwritten. t1 and t2 were computed from the values before
    // the shift.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The block's result is added to the incoming state, not stored over it, which chains each block
  // to those before it. The sums wrap modulo 2^32, as SHA-256 requires.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

}  // namespace

std::array<unsigned char, 32> sha256(std::string_view text) {
  // FIPS 180-4 5.3.3: the initial hash value.
  uint32_t state[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                       0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t left = text.size();
  // Leaves 0 to 63 bytes in `left`, with `bytes` at the first of them. A text of exactly 64 bytes
  // leaves 0, and the padding then fills a block of its own.
  for (; left >= 64; left -= 64, bytes += 64) compress(state, bytes);
  // FIPS 180-4 5.1.1: a 1 bit, zeros, and the length in bits in the last 8 bytes.
  unsigned char tail[128] = {};
  std::memcpy(tail, bytes, left);
  tail[left] = 0x80;
  // The 0x80 byte and the 8 length bytes need 9 bytes after the text: 55 left over make exactly
  // 64, while 56 make 65 and take a second block.
  const size_t tailSize = left < 56 ? 64 : 128;
  const uint64_t bits = static_cast<uint64_t>(text.size()) * 8;
  // Stores the length with its lowest byte last: for "abc", 24 bits, tail[63] becomes 0x18 and the
  // seven bytes before it stay 0.
  for (int i = 0; i < 8; ++i) tail[tailSize - 1 - i] = static_cast<unsigned char>(bits >> (8 * i));
  for (size_t at = 0; at < tailSize; at += 64) compress(state, tail + at);
  std::array<unsigned char, 32> digest;
  for (int i = 0; i < 8; ++i) {
    for (int j = 0; j < 4; ++j) {
      // Shifts of 24, 16, 8 and 0 write each state word most significant byte first, matching how
      // compress reads its input.
      digest[4 * i + j] = static_cast<unsigned char>(state[i] >> (24 - 8 * j));
    }
  }
  return digest;
}

std::string keptText(std::string_view text) {
  if (text.size() <= keptTextLength) return std::string(text);
  // The extra byte is what marks a digest: at 257 bytes isWholeText returns false, and no text
  // kept whole can be as long.
  std::string kept(keptTextLength + 1, '\0');
  const std::array<unsigned char, 32> digest = sha256(text);
  std::memcpy(kept.data(), digest.data(), digest.size());
  const uint64_t length = text.size();
  // The length takes bytes 32 to 39: 1000 is 0x3E8, so byte 32 is 0xE8, byte 33 is 0x03, and the
  // rest stay zero.
  for (int i = 0; i < 8; ++i) {
    kept[digest.size() + i] = static_cast<char>(static_cast<unsigned char>(length >> (8 * i)));
  }
  return kept;
}
