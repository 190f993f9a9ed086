// toml_prepass.h - the pass over a mods.toml text before toml++ parses it: each "\e" escape
// rewritten the TOML 1.0 way, and a key of too many dotted parts refused.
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
