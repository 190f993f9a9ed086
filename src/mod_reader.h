// mod_reader.h - readMod, the descriptor records and the run-wide lists.
#pragma once

#include <string>
#include <vector>

// fabric.mod.json: each field bound to the key of the same name.
struct FabricModJson {
  std::string ID;       // "id"
  std::string Version;  // "version"
  std::string Name;     // "name"
};

// quilt.mod.json
struct QuiltModJson {
  struct QuiltLoaderJson {
    struct MetadataJson {
      std::string Name;  // "name"
    };
    std::string ID;         // "id"
    std::string Version;    // "version"
    MetadataJson Metadata;  // "metadata"
  };
  QuiltLoaderJson QuiltLoader;  // "quilt_loader"
};

// META-INF/mods.toml, and META-INF/neoforge.mods.toml, which has the same schema.
struct ForgeModToml {
  struct ModToml {
    std::string ModID;        // "modId"
    std::string Version;      // "version"
    std::string DisplayName;  // "displayName"
  };
  std::vector<ModToml> Mods;  // "mods", in document order
};

// What readMod hands back: loader is "fabric", "quilt", "forge", "neoforge", or empty (then all
// are empty). `id` is the mod's id (Fabric and Quilt "id", Forge and NeoForge the first table's
// modId).
struct ModInfo {
  std::string name;
  std::string version;
  std::string loader;
  std::string id;
};

// The records of every readMod call that ended with the matching loader, in call order. Each
// holds the name and version the jar was named by: a missing name filled in with the id (so is
// one that jarFileName removes whole), and a Forge-style version with the manifest's version put
// in.
extern std::vector<FabricModJson> fabricMods;
extern std::vector<QuiltModJson> quiltMods;
extern std::vector<ForgeModToml> forgeMods;
extern std::vector<ForgeModToml> neoForgeMods;

// Reads the jar at `filename` ("./mods/NAME") and returns its mod's name (its id when the
// descriptor gives no name, or one that jarFileName removes whole), version and loader. Ends the
// process with a fatal line when the jar cannot be read or its descriptor not decoded.
ModInfo readMod(const std::string& filename);

// As readMod, for the jar `name` of the folder open at `dirFd`; `filename` is the path its lines
// give.
ModInfo readMod(int dirFd, const std::string& name, const std::string& filename);

class FolderReader;
struct FolderEntry;

// As readMod, for the jar `name` of `folder`, opened through it (following a link as the
// folder does) when it still holds `expected`; `filename` is the path its lines give.
ModInfo readMod(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename);
