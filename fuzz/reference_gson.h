// reference_gson.h - a second reading of mcmod.info for the differential target: Gson 2.8's
// JsonReader state machine in lenient mode, a tree, and Forge 1.12's binding over the tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace reference {

struct McmodEntry {
  std::string modID, name, version;
};

// The entries that decodeMcmodInfo is to give for `text`, or nullopt where it is to refuse it
// (a syntax error, nesting beyond `maxDepth` containers, or a binding that throws).
std::optional<std::vector<McmodEntry>> gsonMcmodInfo(std::string_view text, size_t maxDepth);

}  // namespace reference
