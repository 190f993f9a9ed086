// legacy_forge.h - a Forge 1.7.10 to 1.12.2 jar: its mcmod.info entries, @Mod annotations,
// version.properties and manifest bound into the one mod that names it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mod/mcmod_info.h"
#include "mod/mod_annotation.h"

// Returns the value of `key` in the Java properties text `text`, as java.util.Properties.load
// reads it from a byte stream: ISO 8859-1, logical lines joined at an odd number of trailing
// backslashes, '#' and '!' comments, the key ended by an unescaped '=', ':' or white space, and
// \uXXXX and the other escapes; of several such keys the last counts. Returned as UTF-8.
std::optional<std::string> javaProperty(std::string_view text, std::string_view key);

// What a legacy jar's walk found: its mcmod.info entries in file order, the @Mod annotations of
// its classes in directory order (the first class of each modid), the text of its root
// version.properties, and its manifest's Implementation-Version.
struct LegacyForgeParts {
  std::vector<McmodInfoEntry> entries;
  std::vector<ModAnnotation> annotations;
  std::optional<std::string> versionProperties;
  std::optional<std::string> implementationVersion;
};

// The mod a legacy jar is named by. `Version` is the first usable version, or when none is, the
// first placeholder met (empty when every place is empty): the run then keeps the jar's name.
struct LegacyForgeMod {
  std::string ModID, Name, Version;
};

// Binds `parts` as Forge binds a jar's mods: with annotations, the class whose modid the first
// entry naming an annotated class's modid has, else the first annotated class; its entry is the
// one of its modid, compared exactly. Without annotations, the first entry. The version is the
// first that is neither empty nor a placeholder of the annotation's, version.properties'
// MODID.version, the entry's and the manifest's; the name the entry's, else the annotation's,
// else the modid. Returns nullopt when `parts` has neither entries nor annotations.
std::optional<LegacyForgeMod> bindLegacyForgeMod(const LegacyForgeParts& parts);
