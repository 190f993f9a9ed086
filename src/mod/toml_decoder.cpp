// toml_decoder.cpp - binds a TOML 1.0 document, parsed by toml++, into ForgeModToml.
#include "mod/toml_decoder.h"

#include <toml++/toml.h>

#include <algorithm>
#include <exception>
#include <utility>

#include "text/control_bytes.h"
#include "text/toml_prepass.h"
#include "text/utf8.h"

namespace {

// Returns whether `key` selects the field whose key is `fieldKey`: the identical key, or
// equal once both are lower-cased code point by code point with Unicode's simple mapping.
// The only code points whose simple lower case is an ASCII letter are A-Z, U+0130 (to 'i')
// and U+212A (to 'k'), so no table is needed for ASCII field keys.
bool selects(std::string_view key, std::string_view fieldKey) {
  if (key == fieldKey) return true;
  // Each character of the key gives one of the field key, from one to three bytes.
  if (key.size() < fieldKey.size() || key.size() > 3 * fieldKey.size()) return false;
  size_t matched = 0;
  while (!key.empty()) {
    if (matched == fieldKey.size()) return false;
    char32_t lower;
    size_t length = 1;
    if (auto c = static_cast<unsigned char>(key[0]); c < 0x80) {
      lower = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    } else {
      char32_t codePoint = 0;
      length = decodeUtf8(key, codePoint);
      if (length == 0) return false;  // toml++ has checked the UTF-8; never met
      lower = codePoint == 0x130 ? 'i' : codePoint == 0x212A ? 'k' : codePoint;
    }
    key.remove_prefix(length);
    char expected = fieldKey[matched++];
    if (expected >= 'A' && expected <= 'Z') expected = static_cast<char>(expected + ('a' - 'A'));
    if (lower != static_cast<unsigned char>(expected)) return false;
  }
  return matched == fieldKey.size();
}

const char* typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table:
      return "table";
    case toml::node_type::array:
      return "array";
    case toml::node_type::string:
      return "string";
    case toml::node_type::integer:
      return "integer";
    case toml::node_type::floating_point:
      return "float";
    case toml::node_type::boolean:
      return "boolean";
    case toml::node_type::date:
      return "date";
    case toml::node_type::time:
      return "time";
    case toml::node_type::date_time:
      return "date-time";
    case toml::node_type::none:
      break;
  }
  return "nothing";
}

// Binds positions from the text toml++ parsed back to the text we were given.
class Binder {
 public:
  // `original` is the text before the "\e" rewrite, or null when toml++ parsed it as it is.
  explicit Binder(const std::string_view* original) : original_(original) {}

  std::string at(const toml::source_position& position) const {
    TomlPosition place{position.line, position.column};
    if (original_ != nullptr) place = originalPosition(*original_, place);
    return " at line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
  }

  // A node's own place, or its key's when toml++ recorded none for the node.
  std::string at(const toml::key& key, const toml::node& node) const {
    return at(node.source().begin.line != 0 ? node.source().begin : key.source().begin);
  }

  Result<ForgeModToml> bindRoot(const toml::table& root) {
    ForgeModToml record;
    auto isMods = [](std::string_view key) { return selects(key, "mods"); };
    for (auto [keyPointer, nodePointer] : selectedInDocumentOrder(root, isMods, rootEntries_)) {
      const toml::key& key = *keyPointer;
      const toml::node& node = *nodePointer;
      // Each key that selects Mods replaces it as a whole, the last in document order
      // winning, as a repeated JSON key does.
      record.Mods.clear();
      const toml::array* mods = node.as_array();
      if (mods == nullptr) {
        return {{},
                {"key '" + std::string(key.str()) + "' must hold an array of tables, found " +
                 typeName(node) + at(key, node)}};
      }
      for (size_t i = 0; i < mods->size(); ++i) {
        const toml::node& element = *mods->get(i);
        const toml::table* table = element.as_table();
        if (table == nullptr) {
          return {{},
                  {"element " + std::to_string(i + 1) + " of key '" + std::string(key.str()) +
                   "' must be a table, found " + typeName(element) + at(element.source().begin)}};
        }
        auto [mod, err] = bindMod(*table, i + 1);
        if (err) return {{}, err};
        record.Mods.push_back(std::move(mod));
      }
    }
    return {std::move(record), {}};
  }

 private:
  // toml++ keeps a table's keys sorted by name; TOML has no order of its own, but the last
  // of several keys selecting one field must win, and the first failing key is the one to
  // report, so rebuild where each key was written. Only the keys that select a field are
  // ordered: the others take no part.
  using Entry = std::pair<const toml::key*, const toml::node*>;
  template <typename Selected>
  static const std::vector<Entry>& selectedInDocumentOrder(const toml::table& table,
                                                           Selected selected,
                                                           std::vector<Entry>& entries) {
    entries.clear();
    for (auto&& [key, node] : table) {
      if (selected(key.str())) entries.emplace_back(&key, &node);
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
      const auto& pa = a.first->source().begin;
      const auto& pb = b.first->source().begin;
      return pa.line != pb.line ? pa.line < pb.line : pa.column < pb.column;
    });
    return entries;
  }

  // Binds the `index`th table of mods (counted from 1, for error texts).
  Result<ForgeModToml::ModToml> bindMod(const toml::table& table, size_t index) {
    struct Field {
      std::string_view key;
      std::string ForgeModToml::ModToml::*member;
    };
    static constexpr Field fields[] = {
        {"modId", &ForgeModToml::ModToml::ModID},
        {"version", &ForgeModToml::ModToml::Version},
        {"displayName", &ForgeModToml::ModToml::DisplayName},
    };
    auto isField = [](std::string_view key) {
      return std::any_of(std::begin(fields), std::end(fields),
                         [&](const Field& field) { return selects(key, field.key); });
    };
    ForgeModToml::ModToml mod;
    for (auto [keyPointer, nodePointer] : selectedInDocumentOrder(table, isField, modEntries_)) {
      const toml::key& key = *keyPointer;
      const toml::node& node = *nodePointer;
      for (const Field& field : fields) {
        if (!selects(key.str(), field.key)) continue;
        const auto* value = node.as_string();
        if (value == nullptr) {
          return {{},
                  {"key '" + std::string(key.str()) + "' of mods table " + std::to_string(index) +
                   " must hold a string, found " + typeName(node) + at(key, node)}};
        }
        mod.*field.member = value->get();
      }
    }
    return {std::move(mod), {}};
  }

  const std::string_view* original_;
  std::vector<Entry> rootEntries_, modEntries_;  // reused from table to table
};

}  // namespace

namespace {

Result<ForgeModToml> parseForgeModToml(std::string_view text) {
  const TomlGuard guard = guardToml(text);
  if (!guard.refusal.empty()) return {{}, {guard.refusal}};
  const TomlPrepass& prepass = guard.prepass;
  // Almost no descriptor holds "\e"; those that don't are parsed as they are. The others are
  // rewritten as toml++ reads them: held whole, the rewritten text of a text of escapes would
  // be three times its size beside it and toml++'s copy of the string.
  const bool rewritten = prepass.escapes > 0;
  Binder binder(rewritten ? &text : nullptr);
  try {
    toml::table root;
    if (rewritten) {
      EscapeRewriteStream stream(text);
      root = toml::parse(stream);
    } else {
      root = toml::parse(text);
    }
    return binder.bindRoot(root);
  } catch (const toml::parse_error& e) {
    return {{}, {std::string(e.description()) + binder.at(e.source().begin)}};
  } catch (const std::exception& e) {
    return {{}, {std::string("cannot parse TOML: ") + e.what()}};
  }
}

}  // namespace

Result<ForgeModToml> decodeForgeModToml(std::string_view text) {
  auto [record, err] = parseForgeModToml(text);
  // toml++ quotes the document's bytes as they are ("saw 'fals" and a line feed); written as
  // "\xNN", a control byte cannot end the log line or forge another.
  if (err) return {{}, {escapeControlBytes(err.text)}};
  return {std::move(record), {}};
}
