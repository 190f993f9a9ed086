// kept_text.h - what the run keeps of a descriptor's value once the jar is read: the value, or,
// for a long one, its length and SHA-256 digest.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// Values up to this many bytes are kept as they are. The loaders refuse a mod id of more than
// 64 characters, and no mod's name or version comes near it.
inline constexpr size_t keptTextLength = 256;

// Returns `text` when it is at most keptTextLength bytes, else keptTextLength + 1 bytes: its
// SHA-256 digest, its length (8 bytes, least significant first), then zeros. Two texts give
// equal results exactly when they are equal, a SHA-256 collision aside, and a long text never
// gives the result of a short one, which is shorter.
std::string keptText(std::string_view text);

// Whether `kept` (a keptText result) is the text itself, not its digest.
inline bool isWholeText(std::string_view kept) { return kept.size() <= keptTextLength; }

// FIPS 180-4 SHA-256.
std::array<unsigned char, 32> sha256(std::string_view text);
