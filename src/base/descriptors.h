// descriptors.h - the records a mod descriptor decodes into, and what readMod hands back.
#pragma once

#include <string>
#include <vector>

#include "base/kept_text.h"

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

// What the run keeps of a jar's mod once the jar is read, each value as keptText keeps it: a
// jar's descriptor may hold megabytes in each, and the run keeps one record for every jar.
struct KeptMod {
  std::string name;
  std::string id;
  std::string version;  // ordered against another only when isWholeText(version)
};

// What readMod hands back: loader is "fabric", "quilt", "forge", "neoforge", or empty (then all
// are empty). `id` is the mod's id (Fabric and Quilt "id", Forge and NeoForge the first table's
// modId) as keptText keeps it, which is all that the renames compare.
struct ModInfo {
  std::string name;
  std::string version;
  std::string loader;
  std::string id;
  // A legacy Forge coremod or tweaker: FML loads it in the order of the jars' file names.
  bool loadsByName = false;
};
