// outdated.h - the version order, and which Fabric jars a newer version makes outdated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "descriptors.h"

// How version `a` relates to version `b`.
enum class VersionOrder { Before, After, Equal, Unordered };

// Returns how `a` relates to `b`. Build metadata (from the first "+") is cut; the rest is split
// into runs of ASCII digits and runs of other bytes; ".0" components that end a run of dotted
// numbers are dropped. Versions with different counts of runs holding a "-" ("-" pre-release
// tokens aside) are Unordered. Otherwise the token lists are compared from the start, and the
// first position where they differ decides: two numbers by value; alpha < beta < pre < rc among
// "-" pre-release tokens (any case, one final "." ignored), "-snapshot" unranked against those
// four; a pre-release token before the end or "."; the end before "."; anything else is
// Unordered.
VersionOrder compareVersions(std::string_view a, std::string_view b);

// Returns whether `a` sorts strictly before `b` (compareVersions gives Before): a strict partial
// order, so of any set of versions at least one sorts before none.
bool versionSortsBefore(std::string_view a, std::string_view b);

// Returns the file names (jarFileName) to delete, each once, in list order of the first record
// renamed to each. Of the records renamed to one file only the last takes part, whose jar the
// file holds; the file goes when another record that takes part, with the same Name and the same
// ID, has a version that sorts after that record's.
std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods);

// As above, with `files[i]` the name the rename pass gave the jar of `mods[i]`, which is
// jarFileName(Name, Version): the run has it already and does not make it again.
std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods,
                                            const std::vector<std::string>& files);
