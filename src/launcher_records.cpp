// launcher_records.cpp - finds the values of launchers' records that name jars, and rewrites
// them with every other byte kept.
//
// JSON is read here by a small strict RFC 8259 reader of its own rather than by the descriptor
// decoder of json_decoder.cpp: that one binds fields under case folding, lets null leave a field
// as it was and replaces bytes that are not UTF-8, and its string scanning is tuned for the
// descriptors it reads in every jar. A record needs keys matched exactly, the byte span of each
// naming string, and the last of repeated keys taking its whole value; sharing one reader would
// put those cases on the decoder's hot path for a file that is read once per run.
#include "launcher_records.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <utility>

#include "control_bytes.h"
#include "json_escape.h"
#include "utf8.h"

namespace {

// The offset of the first byte of `text` that does not begin a valid UTF-8 sequence (RFC
// 3629), or npos.
size_t firstNonUtf8(std::string_view text) {
  for (size_t at = 0; at < text.size();) {
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    char32_t codePoint = 0;
    const size_t length = decodeUtf8(text.substr(at), codePoint);
    if (length == 0) return at;
    at += length;
  }
  return std::string_view::npos;
}

Error notUtf8(size_t offset) { return {"not UTF-8 at offset " + std::to_string(offset)}; }

void appendHex4(std::string& out, unsigned value) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "\\u%04X", value);
  out += hex;
}

// ---- TOML ----------------------------------------------------------------------------------

// The byte offset of `position` in `text`. toml++ counts lines at line feeds and columns in
// code points (a multi-byte character is one column), and a leading byte-order mark takes no
// column; `text` is valid UTF-8. Returns npos when the text has no such place.
size_t tomlOffset(std::string_view text, const toml::source_position& position) {
  size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (toml::source_index line = 1; line < position.line; ++line) {
    at = text.find('\n', at);
    if (at == std::string_view::npos) return at;
    ++at;
  }
  for (toml::source_index column = 1; column < position.column; ++column) {
    if (at >= text.size() || text[at] == '\n') return std::string_view::npos;
    char32_t codePoint = 0;
    at += std::max<size_t>(1, decodeUtf8(text.substr(at), codePoint));
  }
  return at <= text.size() ? at : std::string_view::npos;
}

Result<std::vector<RecordName>> findPrismNames(std::string_view text) {
  // Strict TOML 1.0 as toml++ reads it: the "\e" escape that toml_prepass admits in mods.toml
  // belongs to TOML 1.1, which the launcher's writer does not produce.
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return {{},
            {"not valid TOML: " + std::string(e.description()) + " at line " +
             std::to_string(at.line) + ", column " + std::to_string(at.column)}};
  } catch (const std::exception& e) {
    return {{}, {std::string("not valid TOML: ") + e.what()}};
  }
  const toml::node* node = root.get("filename");
  if (node == nullptr) return {};
  const auto* value = node->as_string();
  if (value == nullptr) return {{}, {"filename is not a string"}};
  const size_t begin = tomlOffset(text, node->source().begin);
  const size_t end = tomlOffset(text, node->source().end);
  // The span must be one whole string token, quotes included, or a rewrite would break the
  // text; toml++ gives it so, and this holds it to that.
  if (begin == std::string_view::npos || end == std::string_view::npos || end < begin + 2 ||
      (text[begin] != '\'' && text[begin] != '"') || text[end - 1] != text[begin]) {
    return {{}, {"cannot place filename's value in the text"}};
  }
  return {{RecordName{begin, end, value->get()}}, {}};
}

// TOML 1.0: a literal string holds no "'" and no control character but tab; a basic string
// escapes '"', '\' and every control character, with the short forms where TOML has them.
// A tab, which a literal string may hold, goes to a basic string too, where it can be seen.
bool fitsTomlLiteral(std::string_view name) {
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '\'' || isControlByte(static_cast<unsigned char>(c));
  });
}

// Appends `name` as a quoted string with the escapes that TOML 1.0 basic strings and JSON
// (RFC 8259 §7) share: '"', '\' and the control characters must be escaped, with \b \t \n \f
// \r for those that have one and \uXXXX for the rest; '/' and everything else stay. TOML also
// forbids U+007F raw (`escapeDelete`), which JSON allows.
void appendEscapedString(std::string& out, std::string_view name, bool escapeDelete) {
  out += '"';
  for (char c : name) {
    auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20 || (escapeDelete && u == 0x7F)) {
          appendHex4(out, u);
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// ---- JSON ----------------------------------------------------------------------------------

// A string member where a name may stand, by the last of its key: absent, a string (its
// token), or another value (where it begins, for the error).
struct NameSlot {
  bool present = false;
  std::optional<RecordName> name;
  size_t offset = 0;
};

// A strict RFC 8259 reader over text already known to be UTF-8. Object members and array
// elements are handed to callbacks that read their values; a value nobody reads is checked by
// skipValue, iteratively, so no nesting exhausts the call stack.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  Error& error() { return error_; }
  size_t pos() const { return pos_; }
  int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }

  void skipWhitespace() {
    // RFC 8259 §2: space, tab, line feed and carriage return.
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool fail(std::string_view what) {
    if (!error_) {
      error_.text = "not valid JSON: ";
      error_.text += pos_ >= text_.size() ? "unexpected end of text" : what;
      error_.text += " at offset " + std::to_string(pos_);
    }
    return false;
  }

  bool unexpected() {
    if (pos_ >= text_.size()) return fail("");
    std::string what = "unexpected ";
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c >= 0x20 && c < 0x7F) {
      what += "character '";
      what += static_cast<char>(c);
      what += '\'';
    } else {
      char hex[16];
      std::snprintf(hex, sizeof hex, "byte 0x%02X", c);
      what += hex;
    }
    return fail(what);
  }

  // The whole text is one value, read by `read`, with only whitespace around it.
  template <typename Read>
  bool readDocument(Read&& read) {
    skipWhitespace();
    if (!read()) return false;
    skipWhitespace();
    return pos_ == text_.size() || unexpected();
  }

  // pos_ is at a value. Reads it as a string into `slot`, or skips it and marks the slot.
  bool readNameSlot(NameSlot& slot) {
    slot.present = true;
    slot.offset = pos_;
    slot.name.reset();
    if (peek() != '"') return skipValue();
    RecordName name;
    name.begin = pos_;
    if (!readString(&name.name)) return false;
    name.end = pos_;
    slot.name = std::move(name);
    return true;
  }

  // pos_ is at a value: whether it is the string `expected`; the value is read either way.
  bool readIsString(std::string_view expected, bool& is) {
    is = false;
    if (peek() != '"') return skipValue();
    std::string value;
    if (!readString(&value)) return false;
    is = value == expected;
    return true;
  }

  // pos_ is at a value: whether it is the literal true.
  bool readIsTrue(bool& is) {
    is = peek() == 't';
    return skipValue();
  }

  // pos_ is at a value. An object's members go to `member(key)`, which reads the value at
  // pos_; any other value is skipped.
  template <typename Member>
  bool readObject(Member&& member) {
    if (peek() != '{') return skipValue();
    ++pos_;
    skipWhitespace();
    if (peek() == '}') {
      ++pos_;
      return true;
    }
    std::string key;
    for (;;) {
      if (peek() != '"') return unexpected();
      key.clear();
      if (!readString(&key)) return false;
      skipWhitespace();
      if (peek() != ':') return unexpected();
      ++pos_;
      skipWhitespace();
      if (!member(key)) return false;
      skipWhitespace();
      if (peek() == ',') {
        ++pos_;
        skipWhitespace();
      } else if (peek() == '}') {
        ++pos_;
        return true;
      } else {
        return unexpected();
      }
    }
  }

  // pos_ is at a value. An array's elements go to `element(index)`, which reads the value at
  // pos_; any other value is skipped.
  template <typename Element>
  bool readArray(Element&& element) {
    if (peek() != '[') return skipValue();
    ++pos_;
    skipWhitespace();
    if (peek() == ']') {
      ++pos_;
      return true;
    }
    for (size_t index = 0;; ++index) {
      if (!element(index)) return false;
      skipWhitespace();
      if (peek() == ',') {
        ++pos_;
        skipWhitespace();
      } else if (peek() == ']') {
        ++pos_;
        return true;
      } else {
        return unexpected();
      }
    }
  }

  // Checks one value of any type and depth without keeping it.
  bool skipValue() {
    std::vector<bool> open;  // the containers we are in; true: an object
    for (;;) {
      bool opened = false;
      switch (peek()) {
        case '{':
        case '[': {
          const bool isObject = peek() == '{';
          ++pos_;
          skipWhitespace();
          if (peek() == (isObject ? '}' : ']')) {
            ++pos_;
          } else {
            open.push_back(isObject);
            if (isObject && !skipMemberKey()) return false;
            opened = true;
          }
          break;
        }
        case '"':
          if (!readString(nullptr)) return false;
          break;
        case 't':
          if (!skipLiteral("true")) return false;
          break;
        case 'f':
          if (!skipLiteral("false")) return false;
          break;
        case 'n':
          if (!skipLiteral("null")) return false;
          break;
        default:
          if (!skipNumber()) return false;
      }
      if (opened) continue;
      for (;;) {
        if (open.empty()) return true;
        skipWhitespace();
        if (peek() == ',') {
          ++pos_;
          skipWhitespace();
          if (open.back() && !skipMemberKey()) return false;
          break;
        }
        if (peek() != (open.back() ? '}' : ']')) return unexpected();
        ++pos_;
        open.pop_back();
      }
    }
  }

 private:
  bool skipMemberKey() {
    if (peek() != '"') return unexpected();
    if (!readString(nullptr)) return false;
    skipWhitespace();
    if (peek() != ':') return unexpected();
    ++pos_;
    skipWhitespace();
    return true;
  }

  bool skipLiteral(std::string_view literal) {
    for (char c : literal) {
      if (peek() != static_cast<unsigned char>(c)) return unexpected();
      ++pos_;
    }
    return true;
  }

  bool skipDigits() {
    const size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ != start;
  }

  // RFC 8259 §6: number = [ minus ] int [ frac ] [ exp ], int without leading zeros.
  bool skipNumber() {
    if (peek() == '-') ++pos_;
    if (peek() == '0') {
      ++pos_;
    } else if (!skipDigits()) {
      return unexpected();
    }
    if (peek() == '.') {
      ++pos_;
      if (!skipDigits()) return unexpected();
    }
    if (peek() == 'e' || peek() == 'E') {
      ++pos_;
      if (peek() == '+' || peek() == '-') ++pos_;
      if (!skipDigits()) return unexpected();
    }
    return true;
  }

  // pos_ is at the opening '"'. Appends the value to `out` unless it is nullptr. RFC 8259 §7:
  // the escapes are \" \\ \/ \b \f \n \r \t and \uXXXX; a character outside the BMP is a
  // surrogate pair of escapes, and a lone surrogate, which names no character, becomes U+FFFD.
  bool readString(std::string* out) {
    ++pos_;
    for (;;) {
      const size_t start = pos_;
      while (pos_ < text_.size() && text_[pos_] != '"' && text_[pos_] != '\\' &&
             static_cast<unsigned char>(text_[pos_]) >= 0x20) {
        ++pos_;
      }
      if (out != nullptr) out->append(text_.data() + start, pos_ - start);
      if (pos_ >= text_.size()) return fail("");
      const char c = text_[pos_];
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c != '\\') return fail("control character in string");
      ++pos_;
      switch (readJsonEscape(text_, pos_, out)) {
        case JsonEscapeFault::none:
          break;
        case JsonEscapeFault::badHex:
          return fail("bad \\u escape");
        case JsonEscapeFault::badEscape:
          return fail("bad escape in string");
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
  Error error_;
};

Error notAString(std::string path, size_t offset) {
  return {path + " is not a string at offset " + std::to_string(offset)};
}

// instance.json: launcher.mods[i].file where type is "mods" and disabled is not true. For a
// repeated key the last one counts, as the launcher's reader keeps it: an earlier "launcher" or
// "mods" contributes nothing. A value of the wrong kind where an object or array belongs holds
// no names.
Result<std::vector<RecordName>> findAtLauncherNames(std::string_view text) {
  JsonReader reader(text);
  std::vector<RecordName> names;
  Error wrongType;
  auto readMods = [&] {
    names.clear();
    wrongType = {};
    return reader.readArray([&](size_t index) {
      NameSlot file;
      bool isMods = false, disabled = false;
      const bool read = reader.readObject([&](const std::string& key) {
        if (key == "file") return reader.readNameSlot(file);
        if (key == "type") return reader.readIsString("mods", isMods);
        if (key == "disabled") return reader.readIsTrue(disabled);
        return reader.skipValue();
      });
      if (!read) return false;
      if (!isMods || disabled || !file.present) return true;
      if (file.name) {
        names.push_back(std::move(*file.name));
      } else if (!wrongType) {
        wrongType = notAString("launcher.mods[" + std::to_string(index) + "].file", file.offset);
      }
      return true;
    });
  };
  auto readLauncher = [&] {
    names.clear();
    wrongType = {};
    return reader.readObject(
        [&](const std::string& key) { return key == "mods" ? readMods() : reader.skipValue(); });
  };
  const bool read = reader.readDocument([&] {
    return reader.readObject([&](const std::string& key) {
      return key == "launcher" ? readLauncher() : reader.skipValue();
    });
  });
  if (!read) return {{}, std::move(reader.error())};
  if (wrongType) return {{}, std::move(wrongType)};
  return {std::move(names), {}};
}

// minecraftinstance.json: installedAddons[i].fileNameOnDisk and
// installedAddons[i].installedFile.fileNameOnDisk; repeated keys and values of the wrong kind as
// for instance.json.
Result<std::vector<RecordName>> findCurseForgeNames(std::string_view text) {
  JsonReader reader(text);
  std::vector<RecordName> names;
  Error wrongType;
  auto take = [&](NameSlot& slot, std::string path) {
    if (!slot.present) return;
    if (slot.name) {
      names.push_back(std::move(*slot.name));
    } else if (!wrongType) {
      wrongType = notAString(std::move(path), slot.offset);
    }
  };
  auto readAddons = [&] {
    names.clear();
    wrongType = {};
    return reader.readArray([&](size_t index) {
      NameSlot onDisk, installedOnDisk;
      const bool read = reader.readObject([&](const std::string& key) {
        if (key == "fileNameOnDisk") return reader.readNameSlot(onDisk);
        if (key != "installedFile") return reader.skipValue();
        installedOnDisk = {};
        return reader.readObject([&](const std::string& innerKey) {
          return innerKey == "fileNameOnDisk" ? reader.readNameSlot(installedOnDisk)
                                              : reader.skipValue();
        });
      });
      if (!read) return false;
      const std::string path = "installedAddons[" + std::to_string(index) + "]";
      take(onDisk, path + ".fileNameOnDisk");
      take(installedOnDisk, path + ".installedFile.fileNameOnDisk");
      return true;
    });
  };
  const bool read = reader.readDocument([&] {
    return reader.readObject([&](const std::string& key) {
      return key == "installedAddons" ? readAddons() : reader.skipValue();
    });
  });
  if (!read) return {{}, std::move(reader.error())};
  if (wrongType) return {{}, std::move(wrongType)};
  // An entry's two names may stand in either order.
  std::sort(names.begin(), names.end(),
            [](const RecordName& a, const RecordName& b) { return a.begin < b.begin; });
  return {std::move(names), {}};
}

}  // namespace

Result<std::vector<RecordName>> findRecordNames(RecordFormat format, std::string_view text) {
  if (size_t bad = firstNonUtf8(text); bad != std::string_view::npos) return {{}, notUtf8(bad)};
  switch (format) {
    case RecordFormat::prismIndex:
      return findPrismNames(text);
    case RecordFormat::atLauncherInstance:
      return findAtLauncherNames(text);
    case RecordFormat::curseForgeInstance:
      return findCurseForgeNames(text);
  }
  return {{}, {"unknown record format"}};
}

Result<std::string> withRecordName(RecordFormat format, std::string_view text,
                                   const std::vector<RecordName>& names, std::string_view newName) {
  if (firstNonUtf8(newName) != std::string_view::npos) return {{}, {"new name is not UTF-8"}};
  std::string token;
  token.reserve(newName.size() + 2);
  Result<std::string> result;
  std::string& out = result.value;
  out.reserve(text.size() + names.size() * 2 * newName.size());
  size_t copied = 0;
  for (const RecordName& name : names) {
    if (name.begin < copied || name.end > text.size() || name.end < name.begin + 2) {
      return {{}, {"a name's place is not in the text"}};
    }
    token.clear();
    if (format != RecordFormat::prismIndex) {
      appendEscapedString(token, newName, false);
    } else if (text[name.begin] == '\'' && fitsTomlLiteral(newName)) {
      // A multi-line literal '''...''' becomes a one-line one: the same kind of string.
      token += '\'';
      token += newName;
      token += '\'';
    } else {
      appendEscapedString(token, newName, true);
    }
    out.append(text.data() + copied, name.begin - copied);
    out += token;
    copied = name.end;
  }
  out.append(text.data() + copied, text.size() - copied);
  return result;
}
