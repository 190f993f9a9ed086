// reference_json.h - a second, independently written reading of the JSON descriptors: a
// recursive-descent RFC 8259 parser into a tree, then the descriptor keys bound from the tree.
#pragma once

#include <string>
#include <string_view>
#include <vector>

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

// The tree of `text` written out so that two texts holding the same values, spelt in any way,
// give the same string; empty unless accepted.
JsonVerdict readJsonTree(std::string_view text, std::string& canonical);

// The names of jars that an ATLauncher instance.json or a CurseForge minecraftinstance.json
// holds, in text order, by the rules of src/records/launcher_records.h read off the tree: the
// last of repeated keys, exact keys, a wrong kind of container holding nothing. Rejected also when
// a value that names a jar is not a string.
JsonVerdict readAtLauncherNames(std::string_view text, std::vector<std::string>& names);
JsonVerdict readCurseForgeNames(std::string_view text, std::vector<std::string>& names);

}  // namespace reference
