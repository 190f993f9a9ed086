// outdated.h - which Fabric jars a newer version of their mod makes outdated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/descriptors.h"
#include "mod/version_order.h"

// Returns the file names (jarFileName) to delete, each once, in list order of the first record
// renamed to each. Of the records renamed to one file only the last takes part, whose jar the
// file holds; the file goes when another record that takes part, with the same Name and the same
// ID, has a version that sorts after that record's. A version of more than keptTextLength bytes
// sorts neither before nor after any other.
std::vector<std::string> outdatedFabricJars(const std::vector<FabricModJson>& mods);

// As above, for the records the run kept (`mods[i]` keptText's forms of a record's Name, ID and
// Version), with `files[i]` the name the rename pass gave the jar of `mods[i]`, which is
// jarFileName of the Name without its formatting codes and the Version: the run has it already
// and does not make it again. Names are compared as the records hold them, codes included.
std::vector<std::string> outdatedFabricJars(const std::vector<KeptMod>& mods,
                                            const std::vector<std::string>& files);
