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
// mod list, or a single entry object; a null entry is passed over. A number or a boolean where a
// string belongs is taken as Gson's getAsString takes it (its text; "true"), a null is empty.
// An error when Gson's lenient reader too would refuse the text, or when Forge's binding would
// throw on it (a list or an object where a string belongs, an entry that is not an object):
// Forge passes over such a file as over one that is not JSON.
Result<std::vector<McmodInfoEntry>> decodeMcmodInfo(std::string_view text);
