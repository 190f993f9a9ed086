// mod_reader.h - readMod and the run-wide lists of the records read.
#pragma once

#include <string>
#include <vector>

#include "base/descriptors.h"

// The records of every readMod call that ended with the matching loader, in call order. Each
// holds the name and version the jar was named by: a missing name filled in with the id (so is
// one that jarFileName removes whole), and a Forge-style version with the manifest's version put
// in; for Forge and NeoForge, the first table's. Each value is kept as keptText keeps it, so
// that a record's size is bounded whatever the jar declares.
extern std::vector<KeptMod> fabricMods;
extern std::vector<KeptMod> quiltMods;
extern std::vector<KeptMod> forgeMods;
extern std::vector<KeptMod> neoForgeMods;

// Empties the four lists, for a second pass over the folder in the same process.
void forgetModsRead();

// Reads the jar at `filename` ("./mods/NAME") and returns its mod's name (its id when the
// descriptor gives no name, or one that jarFileName removes whole), version and loader. Ends the
// process with a fatal line when the jar cannot be read or its descriptor not decoded; every line
// names the jar.
ModInfo readMod(const std::string& filename);

class FolderReader;
struct FolderEntry;

// As readMod, for the jar `name` of `folder`, opened through it (following a link as the
// folder does) when it still holds `expected`; `filename` is the path its lines give.
ModInfo readMod(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename);
