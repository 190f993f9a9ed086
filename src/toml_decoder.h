// toml_decoder.h - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "mod_reader.h"

// Decodes `text` into `record`. Returns toml++'s or the binding's error text with the line and
// column; `record` is then in an unspecified state and must not be used.
Error decodeForgeModToml(std::string_view text, ForgeModToml& record);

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

// A text after the "\e" pre-pass, with the place of every rewritten escape.
struct EscapeRewrite {
  std::string text;
  std::vector<TomlPosition> expansions;  // each "\u001B"'s backslash in `text`; empty: unchanged
  TomlPosition overlongKey;              // the dot that gave a key too many parts; line 0: none
};

// Returns `text` with every "\e" escape inside a basic string (single- or multi-line, quoted
// keys included) rewritten to "\u001B"; comments and literal strings are left alone. Stops at
// a key of more than maxTomlKeyParts parts, setting overlongKey (in `text`'s own places).
EscapeRewrite rewriteEscapeE(std::string_view text);

// Returns the place in the original text of `position` in `rewrite.text`; a place inside a
// "\u001B" maps onto its "\e".
TomlPosition originalPosition(const EscapeRewrite& rewrite, TomlPosition position);
