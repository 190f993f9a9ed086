// legacy_forge.cpp - version.properties read as java.util.Properties reads it, and a legacy
// Forge jar's parts bound into the mod that names it.
#include "mod/legacy_forge.h"

#include "mod/jar_file_name.h"
#include "mod/placeholder.h"

namespace {

bool isPropertySpace(char c) { return c == ' ' || c == '\t' || c == '\f'; }

// Appends the ISO 8859-1 byte `c` as UTF-8.
void appendLatin1(std::string& out, unsigned char c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back(static_cast<char>(0xC0 | (c >> 6)));
  out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
}

// Appends the UTF-16 unit `unit` as UTF-8; a surrogate pair is joined with the unit before it.
void appendUnit(std::string& out, unsigned unit, unsigned& highSurrogate) {
  unsigned code = unit;
  if (unit >= 0xD800 && unit < 0xDC00) {
    highSurrogate = unit;
    return;
  }
  if (unit >= 0xDC00 && unit < 0xE000 && highSurrogate != 0) {
    code = 0x10000 + ((highSurrogate - 0xD800) << 10) + (unit - 0xDC00);
  } else if (unit >= 0xD800 && unit < 0xE000) {
    code = 0xFFFD;  // an unpaired surrogate, which UTF-8 cannot hold
  }
  highSurrogate = 0;
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Splits `text` into Properties' logical lines: a line ends at \n, \r or \r\n; one that ends in
// an odd number of backslashes goes on with the next line, whose leading white space is dropped.
std::vector<std::string> logicalLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string line;
  bool continuing = false;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    std::string_view natural = text.substr(i, end - i);
    i = end;
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n' && (i == 0 || text[i - 1] != '\n')) ++i;
    size_t skip = 0;
    while (skip < natural.size() && (isPropertySpace(natural[skip]))) ++skip;
    natural.remove_prefix(skip);
    if (!continuing) {
      // A blank line or a comment is no line; a comment does not go on with the next line.
      if (natural.empty() || natural[0] == '#' || natural[0] == '!') continue;
    }
    size_t backslashes = 0;
    while (backslashes < natural.size() && natural[natural.size() - 1 - backslashes] == '\\') {
      ++backslashes;
    }
    const bool goesOn = backslashes % 2 == 1;
    if (goesOn) natural.remove_suffix(1);
    line.append(natural);
    continuing = goesOn;
    if (!goesOn) {
      lines.push_back(std::move(line));
      line.clear();
    }
  }
  if (continuing) lines.push_back(std::move(line));
  return lines;
}

// Unescapes Properties' escapes in `text` as UTF-8: \uXXXX, \t \n \r \f, and any other
// character after a backslash as itself.
std::string unescaped(std::string_view text) {
  std::string out;
  unsigned high = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c != '\\' || i + 1 >= text.size()) {
      high = 0;
      appendLatin1(out, static_cast<unsigned char>(c));
      continue;
    }
    c = text[++i];
    if (c == 'u') {
      unsigned unit = 0;
      size_t n = 0;
      for (; n < 4 && i + 1 < text.size() && hexValue(text[i + 1]) >= 0; ++n, ++i) {
        unit = unit * 16 + static_cast<unsigned>(hexValue(text[i + 1]));
      }
      // Properties refuses a malformed \u escape with an exception: FML then finds no version.
      if (n < 4) return {};
      appendUnit(out, unit, high);
      continue;
    }
    high = 0;
    appendLatin1(out, static_cast<unsigned char>(c == 't'   ? '\t'
                                                 : c == 'n' ? '\n'
                                                 : c == 'r' ? '\r'
                                                 : c == 'f' ? '\f'
                                                            : c));
  }
  return out;
}

// The place where the key of `line` ends, and where its value begins.
std::pair<size_t, size_t> keyAndValue(std::string_view line) {
  size_t keyEnd = 0;
  bool escaped = false;
  for (; keyEnd < line.size(); ++keyEnd) {
    const char c = line[keyEnd];
    if (escaped) {
      escaped = false;
    } else if (c == '\\') {
      escaped = true;
    } else if (c == '=' || c == ':' || isPropertySpace(c)) {
      break;
    }
  }
  size_t value = keyEnd;
  while (value < line.size() && isPropertySpace(line[value])) ++value;
  if (value < line.size() && (line[value] == '=' || line[value] == ':')) {
    ++value;
    while (value < line.size() && isPropertySpace(line[value])) ++value;
  }
  return {keyEnd, value};
}

bool isUsable(const std::string& version) { return !isPlaceholderVersion(version); }

const McmodInfoEntry* entryOf(const std::vector<McmodInfoEntry>& entries, std::string_view id) {
  // FML keeps the entries in a map by modid: of several with one modid, the last counts.
  const McmodInfoEntry* found = nullptr;
  for (const McmodInfoEntry& entry : entries) {
    if (entry.ModID == id) found = &entry;
  }
  return found;
}

}  // namespace

std::optional<std::string> javaProperty(std::string_view text, std::string_view key) {
  std::optional<std::string> value;
  for (const std::string& line : logicalLines(text)) {
    const auto [keyEnd, valueStart] = keyAndValue(line);
    const std::string_view raw(line);
    if (unescaped(raw.substr(0, keyEnd)) != key) continue;
    value = unescaped(raw.substr(valueStart));
  }
  return value;
}

std::optional<LegacyForgeMod> bindLegacyForgeMod(const LegacyForgeParts& parts) {
  const ModAnnotation* annotation = nullptr;
  const McmodInfoEntry* entry = nullptr;
  if (!parts.annotations.empty()) {
    // The first entry is not always the jar's own mod (BuildCraft lists its library first):
    // the class comes from the first entry that names an annotated class's modid.
    for (const McmodInfoEntry& e : parts.entries) {
      for (const ModAnnotation& a : parts.annotations) {
        if (!a.ModID.empty() && a.ModID == e.ModID) {
          annotation = &a;
          break;
        }
      }
      if (annotation != nullptr) break;
    }
    if (annotation == nullptr) annotation = &parts.annotations.front();
    entry = entryOf(parts.entries, annotation->ModID);
  } else if (!parts.entries.empty()) {
    entry = &parts.entries.front();
  } else {
    return std::nullopt;
  }

  LegacyForgeMod mod;
  mod.ModID = annotation != nullptr ? annotation->ModID : entry->ModID;

  // The name as FML shows it: the entry's, else the annotation's, else the modid; a name that
  // jarFileName removes whole stands for no name.
  for (const std::string* name : {entry != nullptr ? &entry->Name : nullptr,
                                  annotation != nullptr ? &annotation->Name : nullptr}) {
    if (name != nullptr && !jarFileNameDropsName(*name)) {
      mod.Name = *name;
      break;
    }
  }
  if (mod.Name.empty()) mod.Name = mod.ModID;

  // FML takes the annotation's version even when the build left a placeholder in it, and reads
  // version.properties and the entry only when it is empty. The file name is to carry the
  // version the build made, which the later places then hold.
  std::optional<std::string> fromProperties;
  if (parts.versionProperties) {
    fromProperties = javaProperty(*parts.versionProperties, mod.ModID + ".version");
  }
  const std::string* candidates[] = {
      annotation != nullptr ? &annotation->Version : nullptr,
      fromProperties ? &*fromProperties : nullptr,
      entry != nullptr ? &entry->Version : nullptr,
      parts.implementationVersion ? &*parts.implementationVersion : nullptr,
  };
  const std::string* placeholder = nullptr;
  for (const std::string* version : candidates) {
    if (version == nullptr) continue;
    if (isUsable(*version)) {
      mod.Version = *version;
      return mod;
    }
    if (placeholder == nullptr && !version->empty()) placeholder = version;
  }
  if (placeholder != nullptr) mod.Version = *placeholder;
  return mod;
}
