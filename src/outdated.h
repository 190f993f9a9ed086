// outdated.h - the version order, and which Fabric jars a newer version makes outdated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "mod_reader.h"

// Returns whether version `a` sorts strictly before version `b`. Two versions of the SemVer
// form (digits "." digits ... ["-" PRE] ["+" BUILD]) compare by SemVer precedence, with any
// number of numeric components and a missing component counting as 0; two versions that are
// both not of that form compare byte-wise; a version of one kind never sorts before one of
// the other.
bool versionSortsBefore(std::string_view a, std::string_view b);

// Returns the file names (jarFileName) to delete, each once, in the order in which the pairwise
// walk over `mods` finds them outdated: a mod is outdated when another mod of the same Name has
// a version that sorts after its own, unless both versions share one file name.
std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods);
