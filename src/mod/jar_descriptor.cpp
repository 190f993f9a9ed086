// jar_descriptor.cpp - the entry walk, the size limit, the manifest and the descriptor's decode.
#include "mod/jar_descriptor.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "mod/jar_file_name.h"
#include "mod/jar_manifest.h"
#include "mod/json_decoder.h"
#include "mod/legacy_forge.h"
#include "mod/toml_decoder.h"
#include "zip/inflate.h"

namespace {

// Descriptor entries are matched by their whole name, byte for byte: one in another folder, or
// inside a nested jar, is not a descriptor.
constexpr std::string_view fabricDescriptor = "fabric.mod.json";
constexpr std::string_view quiltDescriptor = "quilt.mod.json";
constexpr std::string_view forgeDescriptor = "META-INF/mods.toml";
constexpr std::string_view neoForgeDescriptor = "META-INF/neoforge.mods.toml";
constexpr std::string_view manifestEntry = "META-INF/MANIFEST.MF";
// A legacy Forge jar's parts, read only at the jar's root as FML reads them (one at
// assets/x/mcmod.info is a resource, not the descriptor).
constexpr std::string_view mcmodInfoEntry = "mcmod.info";
constexpr std::string_view versionPropertiesEntry = "version.properties";
constexpr std::string_view classSuffix = ".class";
constexpr uint16_t deflatedMethod = 8;  // APPNOTE 4.4.5

Loader descriptorLoader(std::string_view name) {
  if (name == fabricDescriptor) return Loader::fabric;
  if (name == quiltDescriptor) return Loader::quilt;
  if (name == forgeDescriptor) return Loader::forge;
  if (name == neoForgeDescriptor) return Loader::neoForge;
  return Loader::none;
}

// JDK 17's JarFile takes the last entry in directory order whose name is META-INF/MANIFEST.MF
// in any ASCII case (ZipFile.Source.isMetaName and isManifestName compare the name's bytes so),
// and the loaders read the manifest through it.
bool isManifestEntry(std::string_view name) {
  if (name.size() != manifestEntry.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i] >= 'a' && name[i] <= 'z' ? static_cast<char>(name[i] - 32) : name[i];
    if (c != manifestEntry[i]) return false;
  }
  return true;
}

// Forge and NeoForge put the manifest's Implementation-Version in place of this when they load
// the jar; other placeholders (${global.mcVersion}, ...) need a running game and stay as they are.
constexpr std::string_view jarVersionPlaceholder = "${file.jarVersion}";

// The room the entry buffer keeps from jar to jar, within the fixed part of the memory bound; a
// real descriptor is a few KiB. Larger room is given back once its jar is read, so that a
// descriptor of megabytes is not held beside the record, the new name and an error text while
// the jar is renamed, nor for the rest of the run.
constexpr size_t keptRoomLimit = size_t{1} << 20;

// The JSON descriptors are decoded with their line feeds removed, so that a raw line break
// inside a string value vanishes from it instead of failing the decode. Removed in place: a
// copy would be one more descriptor's size in memory.
std::string& withoutLineFeeds(std::string& text) {
  std::erase(text, '\n');
  return text;
}

// Decodes `text` as `decode` would decode it without its line feeds, removing them only when
// that can differ. RFC 8259 §2: a line feed is whitespace, and a text that decodes as it is
// holds line feeds only between tokens, each beside a structural character (two values are
// never adjacent), so removing them changes no token, no value and no verdict. A text that
// fails with a line feed in it loses them and is decoded again, for the verdict and the error
// offsets of the text without line feeds.
template <typename Record>
Result<Record> decodeWithoutLineFeeds(Result<Record> (*decode)(std::string_view),
                                      std::string& text) {
  Result<Record> result = decode(text);
  if (!result.err || text.find('\n') == std::string::npos) return result;
  return decode(withoutLineFeeds(text));
}

// Returns `version` with every ${file.jarVersion} replaced by `jarVersion`, in one pass: a
// value that itself holds the placeholder is not expanded again.
std::string withJarVersion(std::string_view version, std::string_view jarVersion) {
  std::string out;
  for (;;) {
    const size_t at = version.find(jarVersionPlaceholder);
    out.append(version.substr(0, at));
    if (at == std::string_view::npos) return out;
    out.append(jarVersion);
    version.remove_prefix(at + jarVersionPlaceholder.size());
  }
}

// The loaders show a mod without a display name under its id, and a name that is empty would
// make a file name that begins with "-", which every shell command takes for an option. So
// would a name that jarFileName removes whole ("???"): it stands for no name too.
void fillMissingName(std::string& name, const std::string& id) {
  if (jarFileNameDropsName(name)) name = id;
}

bool overReadAheadLimit(uint64_t limit, const ZipEntry& entry) {
  return limit != 0 && std::max(entry.uncompressedSize, entry.compressedSize) > limit;
}

Result<JarDescriptor> failed(ErrorKind kind, Error err) {
  err.kind = kind;
  return {JarDescriptor(), std::move(err)};
}

// Fills the missing name and the jar's version into the record that counts.
void finish(JarDescriptor& jar, const std::optional<std::string>& jarVersion) {
  if (jar.loader == Loader::fabric) fillMissingName(jar.fabric.Name, jar.fabric.ID);
  if (jar.loader == Loader::quilt) {
    QuiltModJson::QuiltLoaderJson& mod = jar.quilt.QuiltLoader;
    fillMissingName(mod.Metadata.Name, mod.ID);
  }
  if (jar.loader == Loader::forge || jar.loader == Loader::neoForge) {
    // A descriptor without a mod table names no mod.
    if (jar.forge.Mods.empty()) {
      jar = JarDescriptor();
      return;
    }
    ForgeModToml::ModToml& mod = jar.forge.Mods[0];
    fillMissingName(mod.DisplayName, mod.ModID);
    if (jarVersion) mod.Version = withJarVersion(mod.Version, *jarVersion);
  }
}

// What the walk gathers of a legacy Forge jar until it meets a later loader's descriptor, which
// makes the jar that loader's. Only what names the mod is kept, never a class: of each
// annotation found, its three values, each of them whole only up to keptTextLength except in
// the first class (no real modid, name or version comes near it), so that a jar of a million
// annotated classes costs no more than its directory.
struct LegacyWalk {
  LegacyForgeParts parts;
  bool hasInfo = false;
  Error infoError;                  // the last root mcmod.info, refused (none: no error)
  std::optional<Error> classError;  // the first annotated class that does not parse
  bool loadsByName = false;         // the last manifest names FMLCorePlugin or TweakClass

  std::string failedClass;

  // Parses the class `name` when its bytes may hold the annotation; the first class that does
  // not parse is kept for the jar's error.
  void addClass(std::string_view name, std::string_view bytes) {
    if (classError || !mayHoldModAnnotation(bytes)) return;
    auto [annotation, e] = readModAnnotation(bytes);
    if (e) {
      classError = std::move(e);
      failedClass = name;
    } else if (annotation) {
      addAnnotation(std::move(*annotation));
    }
  }

  void addAnnotation(ModAnnotation annotation) {
    for (const ModAnnotation& known : parts.annotations) {
      if (known.ModID == annotation.ModID) return;
    }
    if (!parts.annotations.empty()) {
      for (std::string* value : {&annotation.ModID, &annotation.Name, &annotation.Version}) {
        if (value->size() > keptTextLength) value->clear();
      }
    }
    parts.annotations.push_back(std::move(annotation));
  }
};

bool isClassEntry(std::string_view name) {
  return name.size() > classSuffix.size() &&
         name.substr(name.size() - classSuffix.size()) == classSuffix;
}

// A jar without a later loader's descriptor is a Forge mod when it has root mcmod.info entries
// or annotated classes: named as FML binds them, or refused for a class that does not parse.
Result<JarDescriptor> finishLegacy(LegacyWalk& legacy) {
  JarDescriptor jar;
  if (legacy.infoError) jar.passedOver = std::move(legacy.infoError.text);
  if (legacy.classError) {
    // The jar keeps what it passed over: its line comes before the error's.
    return {std::move(jar), Error{"class " + legacy.failedClass + ": " + legacy.classError->text,
                                  ErrorKind::decodeClass}};
  }
  std::optional<LegacyForgeMod> mod = bindLegacyForgeMod(legacy.parts);
  if (!mod) return {std::move(jar), {}};
  jar.loader = Loader::forge;
  jar.legacy = true;
  jar.loadsByName = legacy.loadsByName;
  jar.forge.Mods.push_back(
      ForgeModToml::ModToml{std::move(mod->ModID), std::move(mod->Version), std::move(mod->Name)});
  return {std::move(jar), {}};
}

constexpr std::string_view laterDescriptors[] = {fabricDescriptor, quiltDescriptor, forgeDescriptor,
                                                 neoForgeDescriptor};

Result<JarDescriptor> walk(ZipArchive& archive, std::string& contents, uint64_t readAheadLimit,
                           uint64_t viewLimit) {
  JarDescriptor jar;
  // Known from the directory's check: a jar that holds a later loader's descriptor is that
  // loader's, and the search of its classes would be work for nothing.
  const bool holdsLaterDescriptor = notedNames(archive) != 0;
  // The Implementation-Version of the last manifest the walk met: like a Forge descriptor, a
  // manifest after the descriptor counts too.
  std::optional<std::string> jarVersion;
  LegacyWalk legacy;
  for (;;) {
    auto [next, walkErr] = nextEntry(archive);
    if (walkErr) return failed(ErrorKind::readZip, std::move(walkErr));
    if (!next) break;
    const ZipEntry& entry = *next;
    // A record repeating an earlier record's entry adds no bytes of its own, whatever its name:
    // they were read under that record. Reading them again would let one mods.toml repeated in
    // a million records be decoded a million times.
    if (entry.repeat) continue;

    const Loader loader = descriptorLoader(entry.name);
    // A real descriptor is a few KiB. Keeping a larger one in memory would let a zip bomb named
    // fabric.mod.json take the machine, so it is refused before a byte is inflated.
    if (loader != Loader::none && entry.uncompressedSize > keptEntrySizeLimit) {
      return failed(ErrorKind::readFrom,
                    Error{"descriptor " + std::string(entry.name) +
                          " too large: " + std::to_string(entry.uncompressedSize) +
                          " bytes (limit " + std::to_string(keptEntrySizeLimit) + ")"});
    }
    // A manifest over the limit is checked like any other entry but not kept; being the last
    // one met, it leaves the jar without a version to put in.
    const bool isManifest = isManifestEntry(entry.name);
    const bool keepManifest = isManifest && entry.uncompressedSize <= keptEntrySizeLimit;
    // A legacy part is read while no later loader's descriptor has been met; a class's bytes are
    // inflated for the check anyway, so searching them adds no read. Larger ones are checked
    // alone, as a manifest over the limit is.
    const bool mayBeLegacy = !holdsLaterDescriptor && jar.loader == Loader::none &&
                             loader == Loader::none && entry.uncompressedSize <= keptEntrySizeLimit;
    const bool isInfo = mayBeLegacy && entry.name == mcmodInfoEntry;
    const bool isVersionProperties = mayBeLegacy && entry.name == versionPropertiesEntry;
    const bool isClass = mayBeLegacy && isClassEntry(entry.name);
    // A class inflated whole is searched where the check inflated it, in buffers that stay the
    // thread's own (`viewLimit`); any other is copied out.
    if (isClass && entry.method == deflatedMethod && entry.compressedSize <= viewLimit &&
        entry.uncompressedSize <= viewLimit) {
      if (overReadAheadLimit(readAheadLimit, entry)) {
        return failed(ErrorKind::readAlone, Error{"read alone"});
      }
      std::string_view bytes;
      if (Error e = checkEntryBytes(archive, entry, bytes))
        return failed(ErrorKind::readFrom, std::move(e));
      legacy.addClass(entry.name, bytes);
      continue;
    }
    // Every entry the walk reaches is read and checked in full, whatever its name.
    if (loader == Loader::none && !keepManifest && !isInfo && !isVersionProperties && !isClass) {
      if (Error e = checkEntry(archive, entry)) return failed(ErrorKind::readFrom, std::move(e));
      if (isManifest) {
        jarVersion = std::nullopt;
        legacy.parts.implementationVersion = std::nullopt;
        legacy.loadsByName = false;
      }
      continue;
    }
    if (overReadAheadLimit(readAheadLimit, entry)) {
      return failed(ErrorKind::readAlone, Error{"read alone"});
    }
    if (Error e = readEntry(archive, entry, contents)) {
      return failed(ErrorKind::readFrom, std::move(e));
    }
    if (isManifest) {
      jarVersion = mainAttribute(contents, "Implementation-Version");
      legacy.parts.implementationVersion = jarVersion;
      // FML 1.12 loads coremods and tweakers before every mod, in the order of their file names.
      legacy.loadsByName = mainAttribute(contents, "FMLCorePlugin").has_value() ||
                           mainAttribute(contents, "TweakClass").has_value();
      continue;
    }
    if (isClass) {
      legacy.addClass(entry.name, contents);
      continue;
    }
    if (isInfo) {
      // Of several root entries of that name, FML's ZipFile finds the last.
      auto [entries, e] = decodeMcmodInfo(contents);
      legacy.hasInfo = true;
      legacy.infoError = std::move(e);
      legacy.parts.entries = std::move(entries);
      continue;
    }
    if (isVersionProperties) {
      legacy.parts.versionProperties = contents;
      continue;
    }
    if (loader == Loader::fabric) {
      auto [record, e] = decodeWithoutLineFeeds(decodeFabricModJson, contents);
      if (e) return failed(ErrorKind::decodeFabric, std::move(e));
      jar.fabric = std::move(record);
      jar.loader = loader;
      break;
    }
    if (loader == Loader::quilt) {
      auto [record, e] = decodeWithoutLineFeeds(decodeQuiltModJson, contents);
      if (e) return failed(ErrorKind::decodeQuilt, std::move(e));
      jar.quilt = std::move(record);
      jar.loader = loader;
      break;
    }
    auto [record, e] = decodeForgeModToml(contents);
    if (e) return failed(ErrorKind::decodeForge, std::move(e));
    // A later mods.toml or neoforge.mods.toml replaces it: the last one decoded counts, and
    // gives the loader.
    jar.forge = std::move(record);
    jar.loader = loader;
  }
  if (jar.loader == Loader::none) return finishLegacy(legacy);
  finish(jar, jarVersion);
  return {std::move(jar), {}};
}

}  // namespace

std::span<const std::string_view> laterDescriptorNames() { return laterDescriptors; }

std::string_view loaderTag(Loader loader) {
  switch (loader) {
    case Loader::fabric:
      return "fabric";
    case Loader::quilt:
      return "quilt";
    case Loader::forge:
      return "forge";
    case Loader::neoForge:
      return "neoforge";
    case Loader::none:
      break;
  }
  return "";
}

Result<JarDescriptor> readJarDescriptor(ZipArchive& archive, JarBuffers& buffers) {
  Result<JarDescriptor> result =
      walk(archive, buffers.entry, buffers.readAheadLimit,
           buffers.wholeRoom != nullptr ? ownWholeRoom : wholeBufferLimit);
  if (buffers.entry.capacity() > keptRoomLimit) std::string().swap(buffers.entry);
  return result;
}
