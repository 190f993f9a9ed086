// toml_prepass.h - the passes over a mods.toml text before toml++ parses it: each "\e" escape
// rewritten the TOML 1.0 way, a key of too many dotted parts refused, and a text that may hold
// too many values for its size refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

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

// What the pre-pass found in a text.
struct TomlPrepass {
  size_t escapes = 0;  // "\e" escapes inside basic strings, each to be spelt "\u001B"
  // The dot that gave a key more than maxTomlKeyParts parts, in the original text's places.
  std::optional<TomlPosition> tooManyKeyParts;
};

// Counts the "\e" escapes inside basic strings (single- or multi-line, quoted keys included);
// comments and literal strings are left alone. Stops at a key of more than maxTomlKeyParts
// parts, setting tooManyKeyParts.
TomlPrepass prepassToml(std::string_view text);

// `text` with every "\e" that prepassToml counts spelt "\u001B", made a piece at a time as it
// is read: the rewritten text, up to three times the original, is never held whole beside it
// and toml++'s tree. `text` must outlive the stream. The stream reaches its end with the read
// that takes its last byte, as toml++'s reader of a string_view does, so toml++ gives the
// same verdict and places on it as on the whole rewritten text.
class EscapeRewriteStream : public std::istream {
 public:
  explicit EscapeRewriteStream(std::string_view text);
  ~EscapeRewriteStream() override;

 private:
  class Buffer;
  std::unique_ptr<Buffer> buffer_;
};

// Returns the place in the original `text` of `position` in its rewritten form; a place inside
// a "\u001B" maps onto its "\e". Scans `text` again up to the line, so that no place is kept
// per escape: it is only needed for an error.
TomlPosition originalPosition(std::string_view text, TomlPosition position);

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

// The guards every TOML text passes before toml++ parses it, a descriptor's or a launcher's
// record: refused when it may hold more nodes than maxTomlNodes allows for its size, or has a
// key of more than maxTomlKeyParts parts.
struct TomlGuard {
  std::string refusal;  // why toml++ is not given the text, with the place; "" when it may be
  TomlPrepass prepass;  // what the pre-pass found, when the text may be parsed
};
TomlGuard guardToml(std::string_view text);
