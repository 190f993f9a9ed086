// jar_manifest_fuzz.cpp - mainAttribute against a second reading that splits the whole text into
// lines first, and against itself with the line ends and the name's case changed.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "jar_manifest.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "jar_manifest_fuzz: %s\n", what);
  std::abort();
}

// The lines of the main section, split byte by byte: CR LF, LF and a lone CR end a line, and
// the first empty line ends the section.
std::vector<std::string> referenceMainLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool open = false;  // bytes since the last line end (an unterminated last line counts)
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r' && text[i] != '\n') {
      line.push_back(text[i]);
      open = true;
      continue;
    }
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    if (line.empty()) return lines;
    lines.push_back(line);
    line.clear();
    open = false;
  }
  if (open) lines.push_back(line);
  return lines;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::optional<std::string> referenceAttribute(std::string_view text, std::string_view name) {
  std::optional<std::string> value;
  enum { none, other, wanted } header = none;
  for (const std::string& line : referenceMainLines(text)) {
    if (line[0] == ' ') {
      if (header == wanted) *value += line.substr(1);
      continue;
    }
    const size_t separator = line.find(": ");
    const size_t colon = line.find(':');
    if (colon == std::string::npos || separator != colon) {
      header = none;
    } else if (lowerAscii(line.substr(0, colon)) == lowerAscii(name)) {
      header = wanted;
      value = line.substr(colon + 2);
    } else {
      header = other;
    }
  }
  return value;
}

// Returns `text` with every LF line end (one not after a CR) written as CR LF.
std::string withCrLf(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into the wanted name and the manifest.
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::string_view name = rest.substr(0, bytes[0] % 32 < rest.size() ? bytes[0] % 32 : 0);
  const std::string_view text = rest.substr(name.size());

  const std::optional<std::string> value = mainAttribute(text, name);
  if (value != referenceAttribute(text, name)) fail("differs from the reference");
  if (value && value->find_first_of("\r\n") != std::string::npos) fail("line end in the value");
  if (mainAttribute(withCrLf(text), name) != value) fail("CR LF reads differently from LF");
  if (mainAttribute(text, lowerAscii(name)) != value) fail("name case matters");
  return 0;
}
