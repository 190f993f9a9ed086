// jar_manifest.cpp - reads an attribute of a jar manifest's main section.
#include "jar_manifest.h"

namespace {

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Takes the next line off the front of `text` and returns it without its line end.
// JAR manifest format, "Name-Value Pairs and Sections": newline is CR LF, LF, or a CR not
// followed by LF. A last line without its line end still counts as a line.
std::string_view takeLine(std::string_view& text) {
  const size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
  } else {
    const bool crLf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crLf ? 2 : 1));
  }
  return line;
}

}  // namespace

std::optional<std::string> mainAttribute(std::string_view text, std::string_view name) {
  std::optional<std::string> value;
  bool inWanted = false;  // whether the header that continuation lines extend is `name`
  while (!text.empty()) {
    const std::string_view line = takeLine(text);
    // JAR manifest format, main and individual sections: main-section newline
    // *individual-section. The main section ends at the first empty line; the sections after
    // it belong to named entries, whose attributes say nothing of the jar as a whole.
    if (line.empty()) break;
    // "Name-Value Pairs and Sections": continuation is SPACE *otherchar newline; a line that begins
    // with one space goes on with the previous header's value, that space left out.
    if (line[0] == ' ') {
      if (inWanted) value->append(line.substr(1));
      continue;
    }
    // "header: name : value", where ": " is a colon and one space. A line of another shape
    // makes the whole manifest invalid to java.util.jar; it is passed over here, together with
    // its continuation lines, since a manifest only ever refines a version and never decides
    // whether a jar is read.
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon + 1 == line.size() || line[colon + 1] != ' ') {
      inWanted = false;
      continue;
    }
    // "Notes on Manifest and Signature Files": attribute names are case-insensitive. A later
    // header of the same name replaces the value, as java.util.jar.Attributes does.
    inWanted = equalIgnoringAsciiCase(line.substr(0, colon), name);
    if (inWanted) value = std::string(line.substr(colon + 2));
  }
  return value;
}
