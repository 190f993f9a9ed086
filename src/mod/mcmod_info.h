// mcmod_info.h - a legacy Forge jar's mcmod.info, read as Forge 1.12 read it (Gson, lenient).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

// One entry of mcmod.info's mod list, bound to its "modid", "name" and "version" keys.
struct McmodInfoEntry {
  std::string ModID, Name, Version;
};

// Returns the entries of `text` in file order: a list of entries, a wrapper object with its
// mod list, or a single entry object. A value of another type where a string belongs is taken
// as Gson's JsonElement.getAsString takes it, or left empty. An error when Gson's lenient
// reader too would refuse the text.
Result<std::vector<McmodInfoEntry>> decodeMcmodInfo(std::string_view text);
