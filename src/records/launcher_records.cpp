// launcher_records.cpp - finds the values of launchers' records that name jars, and rewrites
// them with every other byte kept.
#include "records/launcher_records.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <optional>
#include <utility>

#include "records/record_json.h"
#include "text/control_bytes.h"
#include "text/toml_prepass.h"
#include "text/utf8.h"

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
  // The guards of a descriptor's text: a key of thousands of parts would overflow toml++'s
  // stack, and millions of short keys take twenty times the text.
  if (const TomlGuard guard = guardToml(text); !guard.refusal.empty()) {
    return {{}, {guard.refusal}};
  }
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error& e) {
    const auto& at = e.source().begin;
    return {{},
            {"not valid TOML: " + std::string(e.description()) + " at line " +
             std::to_string(at.line) + ", column " + std::to_string(at.column)}};
  } catch (const std::bad_alloc&) {
    throw;  // the reader names the record that took the memory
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

// Where a path of filePaths names a jar of this instance's mods folder: its last component, when
// the folder that holds it is named "mods". The path is absolute, of the machine that wrote it,
// and the instance's own absolute path cannot be known from here (it differs on Linux, under
// Wine, or after a copy), so its folders before `mods` are not compared; a path into another
// folder named mods is left alone only when its name differs, which a jar of this folder's can
// hardly match. The separators are Windows' and POSIX's.
bool splitModsPath(RecordName& name) {
  const size_t last = name.name.find_last_of("\\/");
  if (last == std::string::npos || last == 0) return false;
  const size_t parent = name.name.find_last_of("\\/", last - 1);
  const size_t parentBegin = parent == std::string::npos ? 0 : parent + 1;
  if (std::string_view(name.name).substr(parentBegin, last - parentBegin) != "mods") return false;
  name.prefix = name.name.substr(0, last + 1);
  name.name.erase(0, last + 1);
  return !name.name.empty();
}

// minecraftinstance.json, by the keys the app has written over the years: each entry of
// installedAddons names its jar in fileNameOnDisk (since early 2023), in
// installedFile.fileNameOnDisk, or in installedFile.FileNameOnDisk (until late 2022, capital F);
// in each path of filePaths (since 2025) whose folder is mods; and in latestFile.fileNameOnDisk
// when latestFile.id equals installedFile.id, so that the newest file on the site is the one
// installed. Repeated keys and values of the wrong kind as for instance.json; a latestFile or a
// filePaths entry of another kind names nothing.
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
      NameSlot onDisk, installedOnDisk, installedOldOnDisk, latestOnDisk;
      std::optional<std::string> installedId, latestId;
      std::vector<RecordName> paths;
      auto readFile = [&](NameSlot& slot, NameSlot* oldSlot, std::optional<std::string>& id) {
        slot = {};
        if (oldSlot != nullptr) *oldSlot = {};
        id.reset();
        return reader.readObject([&](const std::string& innerKey) {
          if (innerKey == "fileNameOnDisk") return reader.readNameSlot(slot);
          if (oldSlot != nullptr && innerKey == "FileNameOnDisk")
            return reader.readNameSlot(*oldSlot);
          if (innerKey == "id") {
            id.emplace();
            return reader.readRaw(*id);
          }
          return reader.skipValue();
        });
      };
      const bool read = reader.readObject([&](const std::string& key) {
        if (key == "fileNameOnDisk") return reader.readNameSlot(onDisk);
        if (key == "installedFile")
          return readFile(installedOnDisk, &installedOldOnDisk, installedId);
        if (key == "latestFile") return readFile(latestOnDisk, nullptr, latestId);
        if (key != "filePaths") return reader.skipValue();
        paths.clear();
        return reader.readArray([&](size_t) {
          NameSlot path;
          if (!reader.readNameSlot(path)) return false;
          if (path.name && splitModsPath(*path.name)) paths.push_back(std::move(*path.name));
          return true;
        });
      });
      if (!read) return false;
      const std::string path = "installedAddons[" + std::to_string(index) + "]";
      take(onDisk, path + ".fileNameOnDisk");
      take(installedOnDisk, path + ".installedFile.fileNameOnDisk");
      take(installedOldOnDisk, path + ".installedFile.FileNameOnDisk");
      if (latestOnDisk.name && installedId && latestId == installedId) {
        names.push_back(std::move(*latestOnDisk.name));
      }
      for (RecordName& name : paths) names.push_back(std::move(name));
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
  // An entry's names may stand in any order.
  std::sort(names.begin(), names.end(),
            [](const RecordName& a, const RecordName& b) { return a.begin < b.begin; });
  return {std::move(names), {}};
}

// Appends the token that writes `value` where `name`'s token stood in `text`.
void appendToken(std::string& out, RecordFormat format, std::string_view text,
                 const RecordName& name, std::string_view value) {
  if (format != RecordFormat::prismIndex) {
    appendEscapedString(out, value, false);
  } else if (text[name.begin] == '\'' && fitsTomlLiteral(value)) {
    // A multi-line literal '''...''' becomes a one-line one: the same kind of string.
    out += '\'';
    out += value;
    out += '\'';
  } else {
    appendEscapedString(out, value, true);
  }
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

bool fitsRecord(std::string_view newName) {
  return firstNonUtf8(newName) == std::string_view::npos;
}

Result<std::string> withRecordName(RecordFormat format, std::string_view text,
                                   const std::vector<RecordName>& names, std::string_view newName) {
  if (!fitsRecord(newName)) return {{}, {"new name is not UTF-8"}};
  std::string value;
  Result<std::string> result;
  std::string& out = result.value;
  out.reserve(text.size() + names.size() * 2 * (newName.size() + 2));
  size_t copied = 0;
  for (const RecordName& name : names) {
    if (name.begin < copied || name.end > text.size() || name.end < name.begin + 2) {
      return {{}, {"a name's place is not in the text"}};
    }
    value.assign(name.prefix).append(newName);
    out.append(text.data() + copied, name.begin - copied);
    appendToken(out, format, text, name, value);
    copied = name.end;
  }
  out.append(text.data() + copied, text.size() - copied);
  return result;
}

std::string withRenamedNames(RecordFormat format, std::string_view text,
                             std::vector<RecordName>& names) {
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  std::string value;
  size_t copied = 0;
  for (RecordName& name : names) {
    const size_t length = name.end - name.begin;
    out.append(text.data() + copied, name.begin - copied);
    copied = name.end;
    name.begin = out.size();
    if (name.renamed) {
      value.assign(name.prefix).append(name.name);
      appendToken(out, format, text, name, value);
      name.renamed = false;
    } else {
      out.append(text.data() + copied - length, length);
    }
    name.end = out.size();
  }
  out.append(text.data() + copied, text.size() - copied);
  return out;
}
