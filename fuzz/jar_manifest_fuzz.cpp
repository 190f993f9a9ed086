// jar_manifest_fuzz.cpp - mainAttribute against a line-for-line transcription of JDK 17's
// Manifest.read, Attributes.read and FastInputStream, and against itself with the name's case
// changed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "mod/jar_manifest.h"
#include "reference_utf8.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "jar_manifest_fuzz: %s\n", what);
  std::abort();
}

// Manifest.FastInputStream over a ByteArrayInputStream of `text`: fills of up to 8192 bytes.
struct FastInputStream {
  std::string_view text;
  size_t taken = 0;  // bytes of `text` the fills have taken
  char buf[8192];
  size_t count = 0, pos = 0;

  void fill() {
    count = pos = 0;
    const size_t n = std::min(sizeof buf, text.size() - taken);
    std::memcpy(buf, text.data() + taken, n);
    taken += n;
    count = n;
  }
  int peek() {
    if (pos == count) fill();
    if (pos == count) return -1;
    return buf[pos];
  }
  // readLine(b, 0, len): the bytes read, or -1 at the end of the stream.
  long readLine(char* b, size_t len) {
    size_t total = 0, off = 0;
    while (total < len) {
      size_t avail = count - pos;
      if (avail == 0) {
        fill();
        avail = count - pos;
        if (avail == 0) return -1;
      }
      size_t n = std::min(len - total, avail);
      size_t tpos = pos;
      const size_t maxpos = tpos + n;
      char c = 0;
      while (tpos < maxpos && (c = buf[tpos++]) != '\n' && c != '\r') {
      }
      if (c == '\r' && tpos < maxpos && buf[tpos] == '\n') tpos++;
      n = tpos - pos;
      std::memcpy(b + off, buf + pos, n);
      off += n;
      total += n;
      pos = tpos;
      c = buf[tpos - 1];
      if (c == '\n') break;
      if (c == '\r') {
        if (count == pos) {
          fill();
          if (pos < count && buf[pos] == '\n') {
            if (total < len) {
              b[off++] = '\n';
              total++;
            } else {
              b[off - 1] = '\n';
            }
            pos++;
          }
        }
        break;
      }
    }
    return static_cast<long>(total);
  }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), lower);
  return out;
}

bool validName(std::string_view name) {
  return !name.empty() && name.size() <= 70 && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_';
  });
}

struct Refused {};

// Attributes.read; `value` gets the raw bytes of each header named `wanted`.
void readAttributes(FastInputStream& is, char* lbuf, std::string_view wanted,
                    std::optional<std::string>* value) {
  std::optional<std::string> name;
  std::string fullLine, raw;
  long len;
  while ((len = is.readLine(lbuf, 512)) != -1) {
    const char c = lbuf[--len];
    if (c != '\n' && c != '\r') throw Refused{};  // line too long
    if (len > 0 && lbuf[len - 1] == '\r') --len;
    if (len == 0) break;
    long i = 0;
    if (lbuf[0] == ' ') {
      if (!name) throw Refused{};  // misplaced continuation line
      fullLine.append(lbuf + 1, static_cast<size_t>(len - 1));
      if (is.peek() == ' ') continue;
      raw = fullLine;
      fullLine.clear();
    } else {
      while (lbuf[i++] != ':') {
        if (i >= len) throw Refused{};  // invalid header field
      }
      if (lbuf[i++] != ' ') throw Refused{};  // invalid header field
      name = std::string(lbuf, static_cast<size_t>(i - 2));
      if (is.peek() == ' ') {
        fullLine.assign(lbuf + i, static_cast<size_t>(len - i));
        continue;
      }
      raw.assign(lbuf + i, static_cast<size_t>(len - i));
    }
    if (!validName(*name)) throw Refused{};  // invalid header field name
    if (value != nullptr && lowerAscii(*name) == lowerAscii(wanted)) *value = raw;
  }
}

// Manifest.read, giving the main attribute's raw bytes.
std::optional<std::string> referenceAttribute(std::string_view text, std::string_view wanted) {
  FastInputStream fis;
  fis.text = text;
  char lbuf[512];
  std::optional<std::string> value;
  try {
    readAttributes(fis, lbuf, wanted, &value);
    bool named = false, skipEmptyLines = true;
    long len;
    while ((len = fis.readLine(lbuf, 512)) != -1) {
      const char c = lbuf[--len];
      if (c != '\n' && c != '\r') throw Refused{};  // manifest line too long
      if (len > 0 && lbuf[len - 1] == '\r') --len;
      if (len == 0 && skipEmptyLines) continue;
      skipEmptyLines = false;
      if (!named) {
        if (!(lower(lbuf[0]) == 'n' && lower(lbuf[1]) == 'a' && lower(lbuf[2]) == 'm' &&
              lower(lbuf[3]) == 'e' && lbuf[4] == ':' && lbuf[5] == ' ')) {
          throw Refused{};  // invalid manifest format
        }
        named = true;
      }
      if (fis.peek() == ' ') continue;
      readAttributes(fis, lbuf, {}, nullptr);
      named = false;
      skipEmptyLines = true;
    }
  } catch (Refused) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size == 0) return 0;
  // The first byte splits the rest into the wanted name and the manifest.
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  const std::string_view name = rest.substr(0, bytes[0] % 32 < rest.size() ? bytes[0] % 32 : 0);
  const std::string_view text = rest.substr(name.size());

  const std::optional<std::string> value = mainAttribute(text, name);
  const std::optional<std::string> raw = referenceAttribute(text, name);
  if (value.has_value() != raw.has_value()) fail("finds the attribute where Java does not");
  if (value) {
    // The decode itself was held against Java's byte by byte; here: well-formed bytes stay as
    // they are, and the value is always well-formed.
    if (!reference::isUtf8(*value)) fail("value is not UTF-8");
    if (reference::isUtf8(*raw) && *value != *raw) fail("well-formed value changed");
    if (!reference::isUtf8(*raw) && value->find("\xEF\xBF\xBD") == std::string::npos) {
      fail("malformed value without U+FFFD");
    }
  }
  if (mainAttribute(text, lowerAscii(name)) != value) fail("name case matters");
  return 0;
}
