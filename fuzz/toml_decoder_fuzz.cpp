// toml_decoder_fuzz.cpp - fuzzes the "\e" pre-pass and the mods.toml binding over toml++.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "reference_utf8.h"
#include "toml_decoder.h"
#include "toml_prepass.h"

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

void checkRewrite(std::string_view text) {
  const EscapeRewrite rewrite = rewriteEscapeE(text);
  if (rewrite.expansions.empty()) {
    if (!rewrite.text.empty()) fail("text copied without expansions");
    return;
  }
  if (rewrite.text.size() != text.size() + 4 * rewrite.expansions.size()) fail("rewritten size");
  // Turning every "\u001B" at a recorded place back into "\e" must give the original text, and
  // each place must map back onto its "\e".
  std::string restored;
  size_t copied = 0;
  for (const TomlPosition& expansion : rewrite.expansions) {
    const size_t at = offsetOf(rewrite.text, expansion);
    if (at == std::string_view::npos || at < copied) fail("expansion place out of order");
    if (std::string_view(rewrite.text).substr(at, 6) != "\\u001B") fail("no \\u001B at place");
    restored.append(rewrite.text, copied, at - copied).append("\\e");
    copied = at + 6;
    const TomlPosition backslash = originalPosition(rewrite, expansion);
    const size_t original = offsetOf(text, backslash);
    if (original == std::string_view::npos || text.substr(original, 2) != "\\e") {
      fail("expansion maps off its \\e");
    }
    const TomlPosition inside{expansion.line, expansion.column + 3};
    if (!(originalPosition(rewrite, inside) ==
          TomlPosition{backslash.line, backslash.column + 1})) {
      fail("a place inside \\u001B maps off its e");
    }
  }
  restored.append(rewrite.text, copied);
  if (restored != text) fail("restoring the escapes does not give the text");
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
