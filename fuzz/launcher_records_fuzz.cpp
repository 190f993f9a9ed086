// launcher_records_fuzz.cpp - finds the names of a record and renames them: the names agree with
// toml++'s tree or the reference's reading of the JSON, and a rewrite changes those values alone.
//
// Input: a byte choosing the format, a byte giving the length of the new name, the new name,
// then the record's text.
#include <toml++/toml.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records/launcher_records.h"
#include "reference_json.h"
#include "reference_utf8.h"
#include "text/toml_prepass.h"

namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
  std::fprintf(stderr, "launcher_records_fuzz: %s %.*s\n", what, static_cast<int>(detail.size()),
               detail.data());
  std::abort();
}

// `name` as a JSON string with every character a \u escape: a spelling the rewrite never uses.
std::string escapedJson(std::string_view name) {
  std::string out = "\"";
  char hex[8];
  for (size_t at = 0; at < name.size();) {
    // Decodes by hand: the name is UTF-8, which the caller has checked.
    const auto lead = static_cast<unsigned char>(name[at]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i)
      c = c << 6 | (static_cast<unsigned char>(name[at + i]) & 0x3F);
    at += length;
    if (c >= 0x10000) {
      std::snprintf(hex, sizeof hex, "\\u%04X",
                    static_cast<unsigned>(0xD800 + ((c - 0x10000) >> 10)));
      out += hex;
      c = 0xDC00 + ((c - 0x10000) & 0x3FF);
    }
    std::snprintf(hex, sizeof hex, "\\u%04X", static_cast<unsigned>(c));
    out += hex;
  }
  return out + "\"";
}

std::vector<std::string> namesOf(const std::vector<RecordName>& names) {
  std::vector<std::string> out;
  for (const RecordName& name : names) out.push_back(name.name);
  return out;
}

// What an independent reading finds: true with `expected` set when it reads the text, false
// when it cannot say (nesting too deep for the reference).
bool referenceNames(RecordFormat format, std::string_view text, bool& accepted,
                    std::vector<std::string>& expected) {
  if (format == RecordFormat::prismIndex) {
    // A text the guards refuse is never parsed: one that would overflow toml++'s stack would
    // end the reference too.
    if (!guardToml(text).refusal.empty()) {
      accepted = false;
      return true;
    }
    try {
      toml::table root = toml::parse(text);
      accepted = true;
      const toml::node* node = root.get("filename");
      if (node != nullptr && !node->is_string()) accepted = false;
      if (node != nullptr && node->is_string()) expected = {node->as_string()->get()};
    } catch (const toml::parse_error&) {
      accepted = false;
    }
    return true;
  }
  // A JSON record may begin with a UTF-8 byte order mark, as Windows' Notepad saves one, which
  // the launchers' readers pass over; the reference reads the JSON after it.
  std::string_view json = text;
  if (json.starts_with("\xEF\xBB\xBF")) json.remove_prefix(3);
  const reference::JsonVerdict verdict = format == RecordFormat::atLauncherInstance
                                             ? reference::readAtLauncherNames(json, expected)
                                             : reference::readCurseForgeNames(json, expected);
  accepted = verdict == reference::JsonVerdict::accepted;
  return verdict != reference::JsonVerdict::tooDeep;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size < 2) return 0;
  const auto format = static_cast<RecordFormat>(bytes[0] % 3);
  const size_t nameLength = bytes[1];
  if (size < 2 + nameLength) return 0;
  const std::string newName(reinterpret_cast<const char*>(bytes) + 2, nameLength);
  const std::string_view text(reinterpret_cast<const char*>(bytes) + 2 + nameLength,
                              size - 2 - nameLength);

  const auto [names, err] = findRecordNames(format, text);
  const bool textIsUtf8 = reference::isUtf8(text);
  if (!textIsUtf8) {
    if (!err) fail("accepts a text that is not UTF-8");
    return 0;
  }
  bool accepted = false;
  std::vector<std::string> expected;
  if (referenceNames(format, text, accepted, expected)) {
    if (accepted == static_cast<bool>(err)) fail(accepted ? "rejects" : "accepts", err.text);
    if (accepted && namesOf(names) != expected) fail("finds other names");
  }
  if (err) return 0;
  for (size_t i = 0; i < names.size(); ++i) {
    const RecordName& name = names[i];
    if (name.end > text.size() || name.end < name.begin + 2 ||
        (i > 0 && name.begin < names[i - 1].end)) {
      fail("a name's span is out of place");
    }
    const char quote = text[name.begin];
    if ((quote != '"' && quote != '\'') || text[name.end - 1] != quote) fail("a span is no token");
  }
  if (names.empty()) return 0;

  // Renames the values equal to the first.
  std::vector<RecordName> renamed;
  for (const RecordName& name : names) {
    if (name.name == names[0].name) renamed.push_back(name);
  }
  const auto [rewritten, rewriteErr] = withRecordName(format, text, renamed, newName);
  if (!reference::isUtf8(newName)) {
    if (!rewriteErr) fail("writes a name that is not UTF-8");
    return 0;
  }
  if (rewriteErr) fail("cannot rewrite", rewriteErr.text);
  const auto [again, againErr] = findRecordNames(format, rewritten);
  if (againErr) fail("cannot read the rewrite", againErr.text);
  if (again.size() != names.size()) fail("the rewrite holds another count of names");
  // Outside the renamed tokens every byte is as it was; the other names are where they were.
  std::string spliced;  // the old text with the new name in another spelling, for the JSON tree
  size_t copied = 0, newCopied = 0;
  for (size_t i = 0, r = 0; i < names.size(); ++i) {
    const bool isRenamed = r < renamed.size() && renamed[r].begin == names[i].begin;
    if (!isRenamed) continue;
    ++r;
    const std::string_view before = text.substr(copied, names[i].begin - copied);
    if (std::string_view(rewritten).substr(newCopied, before.size()) != before ||
        again[i].begin != newCopied + before.size()) {
      fail("a byte outside the renamed values changed");
    }
    if (again[i].name != newName) fail("a renamed value does not read the new name");
    spliced += before;
    spliced += escapedJson(newName);
    copied = names[i].end;
    newCopied = again[i].end;
  }
  if (text.substr(copied) != std::string_view(rewritten).substr(newCopied)) {
    fail("a byte after the renamed values changed");
  }
  spliced += text.substr(copied);
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i].name != names[0].name && again[i].name != names[i].name) fail("a name changed");
  }

  if (format == RecordFormat::prismIndex) {
    toml::table before = toml::parse(text);
    before.insert_or_assign("filename", newName);
    if (toml::parse(rewritten) != before) fail("the TOML tree changed", rewritten);
  } else {
    std::string canonicalNew, canonicalSpliced;
    const auto verdict = reference::readJsonTree(rewritten, canonicalNew);
    if (verdict == reference::JsonVerdict::accepted &&
        (reference::readJsonTree(spliced, canonicalSpliced) != verdict ||
         canonicalNew != canonicalSpliced)) {
      fail("the JSON tree changed", rewritten);
    }
  }
  return 0;
}
