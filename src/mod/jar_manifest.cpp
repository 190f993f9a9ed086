// jar_manifest.cpp - reads an attribute of a jar manifest's main section, as JDK 17 reads it.
#include "mod/jar_manifest.h"

#include "text/utf8.h"

namespace {

// Manifest.read reads each line into a buffer of this many bytes; a line whose line end does
// not fit makes it refuse the manifest ("line too long").
constexpr size_t lineBufferSize = 512;

// Manifest.FastInputStream fills its buffer this many bytes at a time, and JarFile hands it the
// whole entry, so every fill but the last is full and fills begin at multiples of this.
constexpr size_t fillSize = 8192;

struct ManifestStream {
  std::string_view text;
  size_t pos = 0;
};

enum class LineEnd { ended, tooLong, endOfText };

struct Line {
  std::string_view content;  // without its line end
  LineEnd end;
};

// Takes the next line as Manifest.FastInputStream.readLine(lbuf) gives it. JAR manifest
// format, "Name-Value Pairs and Sections": newline is CR LF, LF, or a CR not followed by LF.
// A last line without a line end is never returned: readLine answers -1 at the end of the
// stream, whatever it read before. When the CR of a CR LF is the buffer's last byte, the LF
// is left for the next line (an empty one), unless that CR also ended a fill, in which case
// the LF is taken in its place.
Line readLine(ManifestStream& in) {
  const std::string_view rest = in.text.substr(in.pos);
  const std::string_view window = rest.substr(0, lineBufferSize);
  const size_t end = window.find_first_of("\r\n");
  if (end == std::string_view::npos) {
    if (window.size() == lineBufferSize) return {{}, LineEnd::tooLong};
    in.pos = in.text.size();
    return {{}, LineEnd::endOfText};
  }
  size_t next = end + 1;
  if (window[end] == '\r' && next < rest.size() && rest[next] == '\n' &&
      (next < lineBufferSize || (in.pos + next) % fillSize == 0)) {
    ++next;
  }
  in.pos += next;
  return {window.substr(0, end), LineEnd::ended};
}

// Whether the next line continues the one just read: "continuation: SPACE *otherchar newline".
bool continues(const ManifestStream& in) {
  return in.pos < in.text.size() && in.text[in.pos] == ' ';
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool equalIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  }
  return true;
}

// java.util.jar.Attributes.Name: "name: alphanum *headerchar", headerchar being alphanum, "-"
// or "_", and at most 70 characters.
bool isValidName(std::string_view name) {
  if (name.empty() || name.size() > 70) return false;
  for (char c : name) {
    const bool alphanumeric =
        (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (!alphanumeric && c != '-' && c != '_') return false;
  }
  return true;
}

bool isContinuationByte(unsigned char b) { return (b & 0xC0) == 0x80; }

// Returns `bytes` decoded as JDK 17's new String(bytes, UTF_8) decodes them, written back as
// UTF-8. A malformed sequence becomes one U+FFFD for as many bytes as String.decodeUTF8_UTF16
// takes for it, which is not always the Unicode "maximal subpart": a surrogate's three bytes
// (ED A0 80) give one U+FFFD, and at the end of the text a truncated sequence's valid bytes go
// with it.
std::string decodeAsJava(std::string_view bytes) {
  constexpr char32_t replacement = 0xFFFD;
  std::string out;
  const size_t size = bytes.size();
  size_t i = 0;
  auto at = [&](size_t k) { return static_cast<unsigned char>(bytes[k]); };
  while (i < size) {
    const unsigned char b1 = at(i++);
    if (b1 < 0x80) {
      out.push_back(static_cast<char>(b1));
    } else if (b1 >= 0xC2 && b1 <= 0xDF) {
      if (i < size && isContinuationByte(at(i))) {
        appendUtf8(out, ((b1 & 0x1Fu) << 6) | (at(i++) & 0x3Fu));
      } else {
        appendUtf8(out, replacement);
      }
    } else if (b1 >= 0xE0 && b1 <= 0xEF) {
      // E0 must be followed by A0-BF: E0 80-9F would be an overlong form.
      auto badSecond = [&](unsigned char b2) {
        return (b1 == 0xE0 && (b2 & 0xE0) == 0x80) || !isContinuationByte(b2);
      };
      if (i + 1 < size) {
        const unsigned char b2 = at(i), b3 = at(i + 1);
        if (badSecond(b2) || !isContinuationByte(b3)) {
          appendUtf8(out, replacement);
          i += badSecond(b2) ? 0 : 1;
          continue;
        }
        i += 2;
        const char32_t c = ((b1 & 0x0Fu) << 12) | ((b2 & 0x3Fu) << 6) | (b3 & 0x3Fu);
        appendUtf8(out, c >= 0xD800 && c <= 0xDFFF ? replacement : c);
        continue;
      }
      appendUtf8(out, replacement);
      if (i < size && badSecond(at(i))) continue;
      break;  // the lead byte and the valid byte after it, at the end of the text
    } else if (b1 >= 0xF0 && b1 <= 0xF7) {
      // F0 must be followed by 90-BF, F4 by 80-8F; F5-F7 begin nothing.
      auto badSecond = [&](unsigned char b2) {
        return b1 > 0xF4 || (b1 == 0xF0 && (b2 < 0x90 || b2 > 0xBF)) ||
               (b1 == 0xF4 && (b2 & 0xF0) != 0x80) || !isContinuationByte(b2);
      };
      if (i + 2 < size) {
        const unsigned char b2 = at(i), b3 = at(i + 1), b4 = at(i + 2);
        const char32_t c =
            ((b1 & 0x07u) << 18) | ((b2 & 0x3Fu) << 12) | ((b3 & 0x3Fu) << 6) | (b4 & 0x3Fu);
        if (!isContinuationByte(b2) || !isContinuationByte(b3) || !isContinuationByte(b4) ||
            c < 0x10000 || c > 0x10FFFF) {
          appendUtf8(out, replacement);
          i += badSecond(b2) ? 0 : !isContinuationByte(b3) ? 1 : 2;
        } else {
          appendUtf8(out, c);
          i += 3;
        }
        continue;
      }
      appendUtf8(out, replacement);
      if (b1 > 0xF4 || (i < size && badSecond(at(i)))) continue;
      ++i;
      if (i < size && !isContinuationByte(at(i))) continue;
      break;  // the lead byte and the valid bytes after it, at the end of the text
    } else {
      appendUtf8(out, replacement);  // 80-C1, F8-FF
    }
  }
  return out;
}

// Reads one section's headers as java.util.jar.Attributes.read does, through the empty line
// that ends them. Returns false when it would refuse them. With `value` given, stores there
// the decoded value of each header named `wanted`, so that the last one stays.
bool readAttributes(ManifestStream& in, std::string_view wanted,
                    std::optional<std::string>* value) {
  std::optional<std::string_view> name;  // the header being read; none before the first
  bool keeping = false;  // whether it is `wanted`, its value bytes gathered in `raw`
  std::string raw;
  for (;;) {
    const Line line = readLine(in);
    if (line.end == LineEnd::endOfText) return true;  // a header still continuing is dropped
    if (line.end == LineEnd::tooLong) return false;
    const std::string_view text = line.content;
    if (text.empty()) return true;
    if (text[0] == ' ') {
      if (!name) return false;  // "misplaced continuation line"
      if (keeping) raw.append(text.substr(1));
    } else {
      // "header: name : value", where ": " is a colon and one space; else "invalid header
      // field".
      const size_t colon = text.find(':');
      if (colon == std::string_view::npos || colon + 1 == text.size() || text[colon + 1] != ' ') {
        return false;
      }
      name = text.substr(0, colon);
      keeping = value != nullptr && equalIgnoringAsciiCase(*name, wanted);
      if (keeping) raw.assign(text.substr(colon + 2));
    }
    if (continues(in)) continue;
    // The name is checked once its value is whole, so a header whose continuation runs into
    // the end of the text is never checked.
    if (!isValidName(*name)) return false;  // "invalid header field name"
    if (keeping) *value = decodeAsJava(raw);
  }
}

// "Name: " in any ASCII case, as Manifest.parseName wants it to begin a named section.
bool beginsSection(std::string_view line) {
  return line.size() >= 6 && equalIgnoringAsciiCase(line.substr(0, 4), "name") &&
         line.substr(4, 2) == ": ";
}

}  // namespace

std::optional<std::string> mainAttribute(std::string_view text, std::string_view name) {
  ManifestStream in{text};
  std::optional<std::string> value;
  // JAR manifest format: main-section newline *individual-section. Java reads every section,
  // and a fault in any of them refuses the whole manifest, main attributes included.
  if (!readAttributes(in, name, &value)) return std::nullopt;
  bool inSectionName = false;  // the "Name: " line read, its continuation lines still to come
  bool skippingEmptyLines = true;
  for (;;) {
    const Line line = readLine(in);
    if (line.end == LineEnd::endOfText) return value;
    if (line.end == LineEnd::tooLong) return std::nullopt;
    if (line.content.empty() && skippingEmptyLines) continue;
    skippingEmptyLines = false;
    if (!inSectionName && !beginsSection(line.content)) return std::nullopt;
    inSectionName = true;
    if (continues(in)) continue;
    if (!readAttributes(in, {}, nullptr)) return std::nullopt;
    inSectionName = false;
    skippingEmptyLines = true;
  }
}
