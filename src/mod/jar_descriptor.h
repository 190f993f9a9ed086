// jar_descriptor.h - finds a jar's mod descriptor among its entries and decodes it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/descriptors.h"
#include "base/error.h"
#include "zip/zip_reader.h"

// The loader whose descriptor counts in a jar.
enum class Loader { none, fabric, quilt, forge, neoForge };

// Returns "fabric", "quilt", "forge", "neoforge", or "" for none: the tag ModInfo gives.
std::string_view loaderTag(Loader loader);

// What the walk of a jar found. The record of `loader` is filled (none: all are empty) and holds
// the name and version the jar is named by: a missing name filled in with the id (so is one that
// jarFileName removes whole), and a Forge-style version with the manifest's version put in.
struct JarDescriptor {
  Loader loader = Loader::none;
  FabricModJson fabric;
  QuiltModJson quilt;
  ForgeModToml forge;  // Forge's or NeoForge's, or a legacy Forge jar's one mod
  // A Forge 1.7.10 to 1.12.2 jar, named by its mcmod.info and @Mod annotation; loadsByName when
  // its manifest names a coremod or tweaker (FMLCorePlugin, TweakClass).
  bool legacy = false;
  bool loadsByName = false;
  // A root mcmod.info that FML too would refuse and pass over: the decoder's error.
  std::string passedOver;
};

// Walks the entries of `archive` in directory order, reading and checking each in full, up to
// the Fabric or Quilt descriptor that ends the walk, and decodes the descriptor that counts.
// Returns the loader none when no loader's descriptor names the mod. Returns an error of the kind
// readZip (a damaged directory record), readFrom (an entry that fails its checks, or a
// descriptor over keptEntrySizeLimit, refused before a byte is inflated), decodeFabric,
// decodeQuilt or decodeForge with the decoder's text, or decodeClass for a legacy jar's
// annotated class that does not parse ("class a/B.class: "...); readAlone when an entry to be
// inflated is over `buffers.readAheadLimit`. Without a
// later loader's descriptor, a jar with root mcmod.info entries or @Mod classes is a legacy Forge
// jar (loader forge, legacy). The entries are read into `buffers.entry`.
Result<JarDescriptor> readJarDescriptor(ZipArchive& archive, JarBuffers& buffers);

// The four later loaders' descriptor names, for JarBuffers::namesToNote: a jar whose directory
// holds one is not read for a legacy Forge jar's parts, and its classes are not searched.
std::span<const std::string_view> laterDescriptorNames();
