// toml_prepass.h - the passes over a mods.toml text before toml++ parses it: each "\e" escape
// rewritten the TOML 1.0 way, a key of too many dotted parts refused, and a text that may hold
// too many values for its size refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A place in a TOML text as toml++ counts it: 1-based, columns in code points, a leading
// byte-order mark not counted.
struct TomlPosition {
  uint32_t line = 0;
  uint32_t column = 0;
  bool operator==(const TomlPosition&) const = default;
};

// The most parts a dotted key or table header may have. toml++ recurses once per table level
// and caps only inline nesting (at 256), so this keeps its stack need under 1 MiB.
inline constexpr size_t maxTomlKeyParts = 32;

// A text after the pre-pass, with the place of every rewritten escape.
struct EscapeRewrite {
  std::string text;                      // the rewritten text; empty when nothing was rewritten
  std::vector<TomlPosition> expansions;  // each "\u001B"'s backslash in `text`
  // The dot that gave a key more than maxTomlKeyParts parts, in the original text's places.
  std::optional<TomlPosition> tooManyKeyParts;
};

// Rewrites every "\e" escape inside a basic string (single- or multi-line, quoted keys
// included) to "\u001B"; comments and literal strings are left alone. A text without one is
// not copied: `text` and `expansions` stay empty. Stops at a key of more than maxTomlKeyParts
// parts, setting tooManyKeyParts.
EscapeRewrite rewriteEscapeE(std::string_view text);

// Returns the place in the original text of `position` in `rewrite.text`; a place inside a
// "\u001B" maps onto its "\e".
TomlPosition originalPosition(const EscapeRewrite& rewrite, TomlPosition position);

// The most nodes (tables, arrays and values) a text of `size` bytes may have toml++ build: an
// allowance that no real descriptor comes near (the largest known has 450 places for one), plus
// one per 4,096 bytes. toml++ 3.3 spends up to about 230 bytes on a node besides the bytes it
// copies out of the text, so the tree stays within 23 MiB plus a twentieth of the text, and even
// beside a string of nearly the whole text (which toml++ holds twice while parsing it) within
// the run's bound of 32 MiB plus three times the text, up to the descriptor limit.
inline constexpr size_t maxTomlNodes(size_t size) { return 100000 + size / 4096; }

// Returns a count that toml++'s nodes for `text` never exceed. Each node but the root begins at
// a "=" (a value under a key), a "," or a "[" (an element of an array, a table header, an array
// of tables) or a "." (a table made by a dotted key or header), so one more than the number of
// those bytes is such a count; never more than text.size() + 1.
size_t tomlNodeBound(std::string_view text);
