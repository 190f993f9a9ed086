// mod_reader.cpp - finds a jar's mod descriptor, decodes it and records the mod.
#include "mod_reader.h"

#include <string_view>

#include "json_decoder.h"
#include "log.h"
#include "toml_decoder.h"
#include "zip_reader.h"

std::vector<FabricModJson> fabricMods;
std::vector<QuiltModJson> quiltMods;
std::vector<ForgeModToml> forgeMods;

namespace {

// Descriptor entries are matched by their whole name, byte for byte: one in another folder, or
// inside a nested jar, is not a descriptor.
constexpr std::string_view fabricDescriptor = "fabric.mod.json";
constexpr std::string_view quiltDescriptor = "quilt.mod.json";
constexpr std::string_view forgeDescriptor = "META-INF/mods.toml";

// A real descriptor is a few KiB. Keeping a larger one in memory would let a zip bomb named
// fabric.mod.json take the machine, so it is refused before a byte is inflated.
constexpr uint64_t descriptorSizeLimit = uint64_t{64} << 20;

// The JSON descriptors are decoded with their line feeds removed, so that a raw line break
// inside a string value vanishes from it instead of failing the decode.
std::string withoutLineFeeds(std::string_view text) {
  std::string cleaned;
  cleaned.reserve(text.size());
  for (;;) {
    const size_t lineFeed = text.find('\n');
    cleaned.append(text.substr(0, lineFeed));
    if (lineFeed == std::string_view::npos) return cleaned;
    text.remove_prefix(lineFeed + 1);
  }
}

}  // namespace

ModInfo readMod(const std::string& filename) {
  auto [archive, err] = openArchive(filename);
  if (err) fatal("[READ ZIP]", err);

  FabricModJson fabric;
  QuiltModJson quilt;
  ForgeModToml forge;
  std::string loader;
  for (;;) {
    auto [next, walkErr] = nextEntry(archive);
    if (walkErr) fatal("[READ ZIP]", walkErr);
    if (!next) break;
    const ZipEntry& entry = *next;
    // A record repeating an earlier record's entry adds no bytes of its own, whatever its name:
    // they were read under that record. Reading them again would let one mods.toml repeated in
    // a million records be decoded a million times.
    if (entry.repeat) continue;

    bool isFabric = entry.name == fabricDescriptor;
    bool isQuilt = entry.name == quiltDescriptor;
    bool isForge = entry.name == forgeDescriptor;
    bool isDescriptor = isFabric || isQuilt || isForge;
    // Every entry the walk reaches is read and checked in full, whatever its name.
    if (!isDescriptor) {
      if (Error e = checkEntry(archive, entry)) fatal("[READ FROM]", e);
      continue;
    }
    if (entry.uncompressedSize > descriptorSizeLimit) {
      fatal("[READ FROM]", Error{"descriptor " + std::string(entry.name) +
                                 " too large: " + std::to_string(entry.uncompressedSize) +
                                 " bytes (limit " + std::to_string(descriptorSizeLimit) + ")"});
    }
    auto [contents, readErr] = readEntry(archive, entry);
    if (readErr) fatal("[READ FROM]", readErr);

    if (isFabric) {
      auto [record, e] = decodeFabricModJson(withoutLineFeeds(contents));
      if (e) {
        info("[DECODE ERROR]", filename);
        fatal("[DECODE FABRIC MOD]", e);
      }
      fabric = std::move(record);
      loader = "fabric";
      break;
    }
    if (isQuilt) {
      auto [record, e] = decodeQuiltModJson(withoutLineFeeds(contents));
      if (e) {
        info(filename);
        info("[DECODE ERROR]", filename);
        fatal("[DECODE QUILT MOD]", e);
      }
      quilt = std::move(record);
      loader = "quilt";
      break;
    }
    if (isForge) {
      auto [record, e] = decodeForgeModToml(contents);
      if (e) {
        info("[DECODE ERROR]", filename);
        fatal("[DECODE FORGE MOD]", e);
      }
      forge = std::move(record);  // a later mods.toml replaces it: the last one decoded counts
      loader = "forge";
    }
  }
  (void)closeArchive(archive);  // a failed close cannot spoil data already checked

  if (loader == "fabric") {
    fabricMods.push_back(fabric);
    return {fabric.Name, fabric.Version, loader};
  }
  if (loader == "quilt") {
    quiltMods.push_back(quilt);
    return {quilt.QuiltLoader.Metadata.Name, quilt.QuiltLoader.Version, loader};
  }
  if (loader == "forge" && !forge.Mods.empty()) {
    forgeMods.push_back(forge);
    info("Forge Mod", filename);
    return {forge.Mods[0].DisplayName, forge.Mods[0].Version, loader};
  }
  return {};
}
