// reference_json.h - a second, independently written reading of the JSON descriptors: a
// recursive-descent RFC 8259 parser into a tree, then the descriptor keys bound from the tree.
#pragma once

#include <string>
#include <string_view>

namespace reference {

// Nesting deeper than this is not read (the parser recurses once per level).
inline constexpr size_t maxJsonDepth = 1000;

enum class JsonVerdict { accepted, rejected, tooDeep };

// The fields of fabric.mod.json, or of quilt.mod.json (id, version, metadata.name of
// "quilt_loader"), as the tool binds them.
struct DescriptorFields {
  std::string id, version, name;
  bool operator==(const DescriptorFields&) const = default;
};

// Reads `text` as fabric.mod.json / quilt.mod.json. Returns the verdict; `fields` holds the
// bound values when it is accepted.
JsonVerdict readFabricJson(std::string_view text, DescriptorFields& fields);
JsonVerdict readQuiltJson(std::string_view text, DescriptorFields& fields);

}  // namespace reference
