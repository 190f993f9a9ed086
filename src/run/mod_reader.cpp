// mod_reader.cpp - reads each jar's descriptor into the run's lists, and ends the jar's handling
// with a fatal line when it cannot.
#include "run/mod_reader.h"

#include <new>
#include <string>
#include <utility>

#include "folder/folder.h"
#include "mod/jar_descriptor.h"
#include "os/process.h"
#include "run/log.h"
#include "zip/zip_reader.h"

std::vector<KeptMod> fabricMods;
std::vector<KeptMod> quiltMods;
std::vector<KeptMod> forgeMods;
std::vector<KeptMod> neoForgeMods;

void forgetModsRead() {
  fabricMods.clear();
  quiltMods.clear();
  forgeMods.clear();
  neoForgeMods.clear();
}

namespace {

// The run reads one jar at a time, and a decoded record holds copies of its fields: one set of
// buffers serves every jar.
JarBuffers jarBuffers;

// The jar being read, for the line that an allocation failure ends the run with.
const std::string* readingJar = nullptr;

// Given back when an allocation fails, so that the fatal line can still be written.
char* memoryReserve = nullptr;
constexpr size_t memoryReserveSize = 256 << 10;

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

// Takes the reserve at the first jar, and again after a jar that ran out of memory when the run
// goes on past it (-k): without the reserve back, the next failure could not be written.
void takeMemoryReserve(const std::string& filename) {
  if (memoryReserve != nullptr) return;
  memoryReserve = new (std::nothrow) char[memoryReserveSize];
  if (memoryReserve == nullptr) {
    FatalLinesGoOn endsTheRun(false);
    fatal("[OUT OF MEMORY]", filename);
  }
  std::set_new_handler(outOfMemory);  // stays for the rest of the run
  keepLargeBlocksMapped();
}

ModInfo readOpened(const FolderReader* folder, const FolderEntry* expected, const std::string& name,
                   const std::string& filename);

}  // namespace

ModInfo readMod(const std::string& filename) {
  return readOpened(nullptr, nullptr, filename, filename);
}

ModInfo readMod(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename) {
  return readOpened(&folder, &expected, name, filename);
}

namespace {

// The jar `name` is opened through `folder`, expected to hold `expected`, or else by its path
// from the working folder.
ModInfo readOpened(const FolderReader* folder, const FolderEntry* expected, const std::string& name,
                   const std::string& filename) {
  takeMemoryReserve(filename);
  jarBuffers.namesToNote = laterDescriptorNames();
  readingJar = &filename;
  struct Done {
    ~Done() { readingJar = nullptr; }
  } done;
  auto [archive, err] = folder != nullptr ? folder->openJar(name, filename, *expected, jarBuffers)
                                          : openArchive(filename, &jarBuffers);
  if (err) fatal("[READ ZIP]", err);
  auto [jar, readErr] = readJarDescriptor(archive, jarBuffers);
  (void)closeArchive(archive);  // a failed close cannot spoil data already checked
  // FML logs such an mcmod.info and loads the jar without it: the line names what was passed
  // over, and the jar goes on by its classes.
  if (!jar.passedOver.empty()) {
    info("[DECODE FORGE MOD]", filename + ":", "mcmod.info passed over:", jar.passedOver);
  }
  if (readErr) {
    for (std::string_view tag : jar.pathLines) tag.empty() ? info(filename) : info(tag, filename);
    // An entry's failure names the entry alone ("checksum error in entry fabric.mod.json"): in
    // a folder of hundreds, a line that -k goes past must say which jar it left as it is.
    if (jar.pathLines.empty() && readErr.text.find(filename) == std::string::npos) {
      fatal(jar.tag, filename + ":", readErr);
    }
    fatal(jar.tag, readErr);
  }

  // The run keeps a record of every jar: the name and version are handed back whole, for the
  // jar's new name, and the record keeps bounded forms of them, so that a jar declaring a 40 MiB
  // id costs the rest of the run a few hundred bytes, not 40 MiB.
  const std::string loader(loaderTag(jar.loader));
  auto keep = [&](std::vector<KeptMod>& list, std::string& modName, std::string& version,
                  const std::string& id) {
    list.push_back(KeptMod{keptText(modName), keptText(id), keptText(version)});
    return ModInfo{std::move(modName), std::move(version), loader, list.back().id};
  };
  switch (jar.loader) {
    case Loader::fabric:
      return keep(fabricMods, jar.fabric.Name, jar.fabric.Version, jar.fabric.ID);
    case Loader::quilt: {
      QuiltModJson::QuiltLoaderJson& q = jar.quilt.QuiltLoader;
      return keep(quiltMods, q.Metadata.Name, q.Version, q.ID);
    }
    case Loader::forge:
    case Loader::neoForge: {
      ForgeModToml::ModToml& f = jar.forge.Mods[0];
      const bool isForge = jar.loader == Loader::forge;
      ModInfo mod = keep(isForge ? forgeMods : neoForgeMods, f.DisplayName, f.Version, f.ModID);
      mod.loadsByName = jar.loadsByName;
      info(isForge ? "Forge Mod" : "NeoForge Mod", filename);
      return mod;
    }
    case Loader::none:
      break;
  }
  return {};
}

}  // namespace
