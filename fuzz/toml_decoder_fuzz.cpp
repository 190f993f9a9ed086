// toml_decoder_fuzz.cpp - fuzzes the "\e" pre-pass and the mods.toml binding over toml++.
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "mod/toml_decoder.h"
#include "reference_utf8.h"
#include "text/toml_prepass.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "toml_decoder_fuzz: %s\n", what);
  std::abort();
}

// The byte offset in `text` of `position`, counted as the pre-pass counts: lines end at line
// feeds, every byte but a UTF-8 continuation byte starts a column, a leading byte-order mark
// takes none. Returns npos when `text` has no such place.
size_t offsetOf(std::string_view text, TomlPosition position) {
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (uint32_t line = 1; line < position.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return at;
    ++at;
  }
  for (uint32_t column = 1;; ++at) {
    if (at >= text.size()) return std::string_view::npos;
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (column == position.column) return at;
    if (text[at] == '\n') return std::string_view::npos;
    ++column;
  }
}

// The place of byte `offset` of `text`, counted as offsetOf counts.
TomlPosition positionOf(std::string_view text, size_t offset) {
  TomlPosition position{1, 1};
  for (size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0; at < offset; ++at) {
    if (text[at] == '\n') {
      position = {position.line + 1, 1};
    } else if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
      ++position.column;
    }
  }
  return position;
}

void checkRewrite(std::string_view text) {
  const TomlPrepass prepass = prepassToml(text);
  EscapeRewriteStream stream(text);
  const std::string rewritten(std::istreambuf_iterator<char>(stream), {});
  // The rewrite must be the text with some "\e" spelt "\u001B", as many as the pre-pass
  // counted (up to a key of too many parts, where the count stops), and each expansion's
  // places must map back onto its "\e".
  size_t at = 0, expansions = 0;
  for (size_t from = 0; from < text.size();) {
    if (text.substr(from, 2) == "\\e" && std::string_view(rewritten).substr(at, 6) == "\\u001B") {
      const TomlPosition expansion = positionOf(rewritten, at);
      const TomlPosition backslash = originalPosition(text, expansion);
      if (!(backslash == positionOf(text, from))) fail("expansion maps off its \\e");
      const TomlPosition inside{expansion.line, expansion.column + 3};
      if (!(originalPosition(text, inside) == TomlPosition{backslash.line, backslash.column + 1})) {
        fail("a place inside \\u001B maps off its e");
      }
      ++expansions;
      from += 2;
      at += 6;
    } else {
      if (at >= rewritten.size() || rewritten[at] != text[from]) {
        fail("the rewrite differs from the text but for its expansions");
      }
      ++from;
      ++at;
    }
  }
  if (at != rewritten.size()) fail("rewritten size");
  if (!prepass.tooManyKeyParts && expansions != prepass.escapes) fail("escapes miscounted");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(bytes), size);
  checkRewrite(text);
  const auto [record, err] = decodeForgeModToml(text);
  if (!err) {
    // toml++ takes only UTF-8, and the binding keeps strings as they are.
    for (const auto& mod : record.Mods) {
      if (!reference::isUtf8(mod.ModID) || !reference::isUtf8(mod.Version) ||
          !reference::isUtf8(mod.DisplayName)) {
        fail("a bound field is not UTF-8");
      }
    }
  }
  return 0;
}
