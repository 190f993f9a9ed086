// mod_reader.cpp - finds a jar's mod descriptor, decodes it and records the mod.
#include "mod_reader.h"

#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "jar_manifest.h"
#include "json_decoder.h"
#include "log.h"
#include "mods_folder.h"
#include "toml_decoder.h"
#include "unicode.h"
#include "zip_reader.h"

std::vector<FabricModJson> fabricMods;
std::vector<QuiltModJson> quiltMods;
std::vector<ForgeModToml> forgeMods;
std::vector<ForgeModToml> neoForgeMods;

namespace {

// Descriptor entries are matched by their whole name, byte for byte: one in another folder, or
// inside a nested jar, is not a descriptor.
constexpr std::string_view fabricDescriptor = "fabric.mod.json";
constexpr std::string_view quiltDescriptor = "quilt.mod.json";
constexpr std::string_view forgeDescriptor = "META-INF/mods.toml";
constexpr std::string_view neoForgeDescriptor = "META-INF/neoforge.mods.toml";
constexpr std::string_view manifestEntry = "META-INF/MANIFEST.MF";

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

// A real descriptor is a few KiB. Keeping a larger one in memory would let a zip bomb named
// fabric.mod.json take the machine, so it is refused before a byte is inflated.
constexpr uint64_t descriptorSizeLimit = uint64_t{64} << 20;

// The JSON descriptors are decoded with their line feeds removed, so that a raw line break
// inside a string value vanishes from it instead of failing the decode. Removed in place: a
// copy would be one more descriptor's size in memory.
std::string& withoutLineFeeds(std::string& text) {
  std::erase(text, '\n');
  return text;
}

// The descriptor or manifest just read, in one buffer for the whole run: the run reads one jar
// at a time, and a decoded record holds copies of its fields. So a descriptor's room is taken
// once, not once per jar.
std::string keptEntry;

// The room the buffer keeps from jar to jar, within the fixed part of the memory bound; a real
// descriptor is a few KiB. Larger room is given back once its jar is read, so that a descriptor
// of megabytes is not held beside the record, the new name and an error text while the jar is
// renamed, nor for the rest of the run.
constexpr size_t keptRoomLimit = size_t{1} << 20;

// The jar being read, for the line that an allocation failure ends the run with.
const std::string* readingJar = nullptr;

// Given back when an allocation fails, so that the fatal line can still be written.
char* memoryReserve = nullptr;
constexpr size_t memoryReserveSize = 256 << 10;

// glibc gives a block of 128 KiB or more a mapping of its own, returned to the system when the
// block is freed; but freeing one raises that threshold to the block's size (up to 32 MiB) for
// the rest of the run. Once a large manifest or descriptor was given back to make room for the
// next entry, toml++'s growing parse buffer and its copy of a long string were then taken from
// the heap, whose freed room stays resident, and a 30 MiB mods.toml after a 30 MiB manifest
// peaked 30 MiB over the bound. A threshold that is set stays where it is.
void keepLargeBlocksMapped() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, 128 << 10);
#endif
}

// Ends the run with a line naming the jar, instead of std::bad_alloc and an abort: a jar whose
// reading runs out of memory is one more jar that cannot be read. Going on past it (-k), the
// line's JarFailed unwinds to the run, and the next jar takes the reserve again.
[[noreturn]] void outOfMemory() {
  std::set_new_handler(nullptr);
  delete[] memoryReserve;
  memoryReserve = nullptr;
  if (readingJar != nullptr) fatal("[OUT OF MEMORY]", *readingJar);
  fatal("[OUT OF MEMORY]");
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

ModInfo readOpened(const FolderReader* folder, const FolderEntry* expected, int dirFd,
                   const std::string& name, const std::string& filename);

}  // namespace

ModInfo readMod(const std::string& filename) { return readMod(AT_FDCWD, filename, filename); }

ModInfo readMod(int dirFd, const std::string& name, const std::string& filename) {
  return readOpened(nullptr, nullptr, dirFd, name, filename);
}

ModInfo readMod(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename) {
  return readOpened(&folder, &expected, -1, name, filename);
}

namespace {

// The jar `name` is opened through `folder`, expected to hold `expected`, or else in the folder
// open at `dirFd`.
ModInfo readOpened(const FolderReader* folder, const FolderEntry* expected, int dirFd,
                   const std::string& name, const std::string& filename) {
  if (memoryReserve == nullptr) {
    // Taken at the first jar, and again after a jar that ran out of memory when the run goes
    // on past it (-k): without the reserve back, the next failure could not be written.
    memoryReserve = new (std::nothrow) char[memoryReserveSize];
    if (memoryReserve == nullptr) {
      FatalLinesGoOn endsTheRun(false);
      fatal("[OUT OF MEMORY]", filename);
    }
    std::set_new_handler(outOfMemory);  // stays for the rest of the run
    keepLargeBlocksMapped();
  }
  readingJar = &filename;
  struct Done {
    ~Done() { readingJar = nullptr; }
  } done;
  auto [archive, err] = folder != nullptr ? folder->openJar(name, filename, *expected)
                                          : openArchiveAt(dirFd, name, filename);
  if (err) fatal("[READ ZIP]", err);

  FabricModJson fabric;
  QuiltModJson quilt;
  ForgeModToml forge;
  std::string loader;
  // The Implementation-Version of the last manifest the walk met: like a Forge descriptor, a
  // manifest after the descriptor counts too.
  std::optional<std::string> jarVersion;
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
    bool isNeoForge = entry.name == neoForgeDescriptor;
    bool isDescriptor = isFabric || isQuilt || isForge || isNeoForge;
    if (isDescriptor && entry.uncompressedSize > descriptorSizeLimit) {
      fatal("[READ FROM]", Error{"descriptor " + std::string(entry.name) +
                                 " too large: " + std::to_string(entry.uncompressedSize) +
                                 " bytes (limit " + std::to_string(descriptorSizeLimit) + ")"});
    }
    // A manifest over the limit is checked like any other entry but not kept; being the last
    // one met, it leaves the jar without a version to put in.
    bool isManifest = isManifestEntry(entry.name);
    bool keepManifest = isManifest && entry.uncompressedSize <= descriptorSizeLimit;
    // Every entry the walk reaches is read and checked in full, whatever its name.
    if (!isDescriptor && !keepManifest) {
      if (Error e = checkEntry(archive, entry)) fatal("[READ FROM]", e);
      if (isManifest) jarVersion = std::nullopt;
      continue;
    }
    std::string& contents = keptEntry;
    if (Error e = readEntry(archive, entry, contents)) fatal("[READ FROM]", e);
    if (isManifest) jarVersion = mainAttribute(contents, "Implementation-Version");

    if (isFabric) {
      auto [record, e] = decodeWithoutLineFeeds(decodeFabricModJson, contents);
      if (e) {
        info("[DECODE ERROR]", filename);
        fatal("[DECODE FABRIC MOD]", e);
      }
      fabric = std::move(record);
      loader = "fabric";
      break;
    }
    if (isQuilt) {
      auto [record, e] = decodeWithoutLineFeeds(decodeQuiltModJson, contents);
      if (e) {
        info(filename);
        info("[DECODE ERROR]", filename);
        fatal("[DECODE QUILT MOD]", e);
      }
      quilt = std::move(record);
      loader = "quilt";
      break;
    }
    if (isForge || isNeoForge) {
      auto [record, e] = decodeForgeModToml(contents);
      if (e) {
        info("[DECODE ERROR]", filename);
        fatal("[DECODE FORGE MOD]", e);
      }
      // A later mods.toml or neoforge.mods.toml replaces it: the last one decoded counts, and
      // gives the loader.
      forge = std::move(record);
      loader = isForge ? "forge" : "neoforge";
    }
  }
  (void)closeArchive(archive);  // a failed close cannot spoil data already checked
  if (keptEntry.capacity() > keptRoomLimit) std::string().swap(keptEntry);

  // The records move into the run's lists, so that a large descriptor's fields are not held
  // twice over.
  if (loader == "fabric") {
    fillMissingName(fabric.Name, fabric.ID);
    ModInfo result{fabric.Name, fabric.Version, loader, fabric.ID};
    fabricMods.push_back(std::move(fabric));
    return result;
  }
  if (loader == "quilt") {
    QuiltModJson::QuiltLoaderJson& mod = quilt.QuiltLoader;
    fillMissingName(mod.Metadata.Name, mod.ID);
    ModInfo result{mod.Metadata.Name, mod.Version, loader, mod.ID};
    quiltMods.push_back(std::move(quilt));
    return result;
  }
  if ((loader == "forge" || loader == "neoforge") && !forge.Mods.empty()) {
    ForgeModToml::ModToml& mod = forge.Mods[0];
    fillMissingName(mod.DisplayName, mod.ModID);
    if (jarVersion) mod.Version = withJarVersion(mod.Version, *jarVersion);
    ModInfo result{mod.DisplayName, mod.Version, loader, mod.ModID};
    const bool isForge = loader == "forge";
    (isForge ? forgeMods : neoForgeMods).push_back(std::move(forge));
    info(isForge ? "Forge Mod" : "NeoForge Mod", filename);
    return result;
  }
  return {};
}

}  // namespace
