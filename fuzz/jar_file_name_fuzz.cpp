// jar_file_name_fuzz.cpp - jarFileName, cleanUnicode and decodeUtf8 against a reference built on
// the independent UTF-8 reader.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "mod/jar_file_name.h"
#include "reference_utf8.h"
#include "text/utf8.h"

namespace {

// Aborts instead of returning, since libFuzzer takes an abort as a crash and keeps the input that
// caused it.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "jar_file_name_fuzz: %s\n", what);
  std::abort();
}

// Every character at or above U+0080 becomes "&#N;"; ASCII and stray bytes stay.
std::string referenceClean(std::string_view s) {
  std::string out;
  while (!s.empty()) {
    char32_t codePoint = 0;
    size_t length = reference::utf8SequenceAt(s, codePoint);
    // Length 0 means no well-formed sequence starts here. The byte is copied as it is and the
    // length raised to 1, or the loop would never move on.
    if (length == 0 || codePoint < 0x80) {
      out.push_back(s[0]);
      length = length == 0 ? 1 : length;
    } else {
      // The number is decimal: U+00E9 becomes "&#233;".
      out += "&#" + std::to_string(codePoint) + ";";
    }
    s.remove_prefix(length);
  }
  return out;
}

// Without the cast, a signed char would make bytes from 0x80 up negative, and they would count as
// controls.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }

std::string referenceJarFileName(std::string_view name, std::string_view version) {
  std::string out;
  // The filter runs after the replacement, so it also drops the ";" just written: U+00E9 ends up
  // as "&#233".
  for (char c : referenceClean(name)) {
    if (std::string_view("<>;:\"|?*/").find(c) == std::string_view::npos && !isControl(c)) {
      out.push_back(c);
    }
  }
  out.push_back('-');
  // The version loses only slashes and controls; its bytes beyond ASCII pass through unreplaced.
  for (char c : version) {
    if (c != '/' && !isControl(c)) out.push_back(c);
  }
  return out + ".jar";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into the name and the version.
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  // A first byte at or beyond the length of the rest gives it all to the name and leaves the
  // version empty.
  const std::string_view name = rest.substr(0, bytes[0] < rest.size() ? bytes[0] : rest.size());
  const std::string_view version = rest.substr(name.size());

  // Decoding from every offset also covers starts in the middle of a sequence.
  for (size_t at = 0; at < rest.size(); ++at) {
    char32_t actual = 0, expected = 0;
    const size_t length = decodeUtf8(rest.substr(at), actual);
    if (length != reference::utf8SequenceAt(rest.substr(at), expected)) fail("decodeUtf8 length");
    if (length != 0 && actual != expected) fail("decodeUtf8 code point");
  }
  if (cleanUnicode(name) != referenceClean(name)) fail("cleanUnicode");
  const std::string fileName = jarFileName(name, version);
  if (fileName != referenceJarFileName(name, version)) fail("jarFileName");
  // These checks do not use the reference, so they hold even where both sides agree.
  if (fileName.find('/') != std::string::npos || !fileName.ends_with(".jar")) {
    fail("jarFileName left its folder");
  }
  for (char c : fileName) {
    if (isControl(c)) fail("jarFileName kept a control character");
  }
  return 0;
}
