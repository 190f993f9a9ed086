// mod_reader.cpp - reads each jar's descriptor into what the run keeps of it, and the error that
// leaves the jar as it is when it cannot.
#include "run/mod_reader.h"

#include <atomic>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "folder/folder.h"
#include "os/process.h"
#include "run/log.h"
#include "zip/zip_reader.h"

namespace {

// A descriptor that does not decode: its lines name the jar before the fatal line
// ("[DECODE ERROR] PATH"), and its error's text need not.
bool namesTheJarBefore(ErrorKind kind) {
  return kind == ErrorKind::decodeFabric || kind == ErrorKind::decodeQuilt ||
         kind == ErrorKind::decodeForge;
}

// Thrown by the new handler only, so that an allocation that fails while a jar is read unwinds
// to the read, which makes it the jar's error. Not a std::exception, so that no handler of a
// library's own errors takes it for one of them.
struct OutOfMemory {};

// Given back when an allocation fails, so that the jar's line can still be written.
std::atomic<char*> memoryReserve = nullptr;
constexpr size_t memoryReserveSize = 256 << 10;

void outOfMemory() {
  delete[] memoryReserve.exchange(nullptr);
  throw OutOfMemory{};
}

// Takes the reserve before a jar is read, again after a jar that ran out of memory: without the
// reserve back, the next failure could not be written. False when it cannot be taken.
bool takeMemoryReserve() {
  static std::once_flag handlerSet;
  std::call_once(handlerSet, [] {
    std::set_new_handler(outOfMemory);  // stays for the rest of the run
    keepLargeBlocksMapped();
  });
  if (memoryReserve.load() != nullptr) return true;
  char* reserve = new (std::nothrow) char[memoryReserveSize];
  if (reserve == nullptr) return false;
  char* expected = nullptr;
  if (!memoryReserve.compare_exchange_strong(expected, reserve)) delete[] reserve;
  return true;
}

// The jar `name` is opened through `folder`, expected to hold `expected`, or else by its path
// from the working folder.
JarRead readOpened(const FolderReader* folder, const FolderEntry* expected, const std::string& name,
                   const std::string& filename, JarBuffers& buffers) {
  buffers.namesToNote = laterDescriptorNames();
  JarRead read;
  auto [archive, err] = folder != nullptr ? folder->openJar(name, filename, *expected, buffers)
                                          : openArchive(filename, &buffers);
  if (err) {
    read.err = std::move(err);
    read.err.kind = ErrorKind::readZip;
    return read;
  }
  auto [jar, readErr] = readJarDescriptor(archive, buffers);
  (void)closeArchive(archive);  // a failed close cannot spoil data already checked
  // FML logs such an mcmod.info and loads the jar without it: the line names what was passed
  // over, and the jar goes on by its classes.
  read.passedOver = std::move(jar.passedOver);
  if (readErr) {
    read.err = std::move(readErr);
    const ErrorKind kind = read.err.kind;
    const bool decoded = namesTheJarBefore(kind);
    // An entry's failure names the entry alone ("checksum error in entry fabric.mod.json"): in
    // a folder of hundreds, a line that -k goes past must say which jar it left as it is.
    if (!decoded && kind != ErrorKind::readAlone &&
        read.err.text.find(filename) == std::string::npos) {
      read.err.text.insert(0, filename + ": ");
    }
    return read;
  }

  // The run keeps a record of every jar: the name and version are handed back whole, for the
  // jar's new name, and the record keeps bounded forms of them, so that a jar declaring a 40 MiB
  // id costs the rest of the run a few hundred bytes, not 40 MiB.
  read.loader = jar.loader;
  const std::string loader(loaderTag(jar.loader));
  auto keep = [&](std::string& modName, std::string& version, const std::string& id) {
    read.kept = KeptMod{keptText(modName), keptText(id), keptText(version)};
    read.mod = ModInfo{std::move(modName), std::move(version), loader, read.kept.id};
  };
  switch (jar.loader) {
    case Loader::fabric:
      keep(jar.fabric.Name, jar.fabric.Version, jar.fabric.ID);
      break;
    case Loader::quilt: {
      QuiltModJson::QuiltLoaderJson& q = jar.quilt.QuiltLoader;
      keep(q.Metadata.Name, q.Version, q.ID);
      break;
    }
    case Loader::forge:
    case Loader::neoForge: {
      ForgeModToml::ModToml& f = jar.forge.Mods[0];
      keep(f.DisplayName, f.Version, f.ModID);
      read.mod.loadsByName = jar.loadsByName;
      break;
    }
    case Loader::none:
      break;
  }
  return read;
}

JarRead readGuarded(const FolderReader* folder, const FolderEntry* expected,
                    const std::string& name, const std::string& filename, JarBuffers& buffers) {
  if (!takeMemoryReserve()) {
    // Not even the room to go on past it: the run ends here, whatever -k says.
    logLine({"[OUT OF MEMORY]", filename});
    endProcess(1);
  }
  try {
    return readOpened(folder, expected, name, filename, buffers);
  } catch (const OutOfMemory&) {
  } catch (const std::bad_alloc&) {  // a second failure, while the reserve is given back
  }
  // Unwound: what the read held is given back, and the buffers with it.
  buffers = JarBuffers();
  JarRead read;
  read.err = Error{filename, ErrorKind::outOfMemory};
  return read;
}

}  // namespace

JarRead readJar(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename, JarBuffers& buffers) {
  return readGuarded(&folder, &expected, name, filename, buffers);
}

JarRead readJarAt(const std::string& filename, JarBuffers& buffers) {
  return readGuarded(nullptr, nullptr, filename, filename, buffers);
}

std::string_view errorTag(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::readDir:
      return "[READ DIR]";
    case ErrorKind::readZip:
      return "[READ ZIP]";
    case ErrorKind::readFrom:
      return "[READ FROM]";
    case ErrorKind::decodeFabric:
      return "[DECODE FABRIC MOD]";
    case ErrorKind::decodeQuilt:
      return "[DECODE QUILT MOD]";
    case ErrorKind::decodeForge:
    case ErrorKind::decodeClass:
      return "[DECODE FORGE MOD]";
    case ErrorKind::rename:
      return "[RENAME MOD]";
    case ErrorKind::remove:
      return "[REMOVE MOD]";
    case ErrorKind::record:
      return "[RECORD]";
    case ErrorKind::outOfMemory:
      return "[OUT OF MEMORY]";
    case ErrorKind::unspecified:
    case ErrorKind::readAlone:
      break;
  }
  return {};
}

void writeReadLines(Log& log, const JarRead& read, const std::string& filename) {
  if (!read.passedOver.empty()) {
    log.info("[DECODE FORGE MOD]", filename + ":", "mcmod.info passed over:", read.passedOver);
  }
  if (read.err) {
    if (read.err.kind == ErrorKind::decodeQuilt) log.info(filename);
    if (namesTheJarBefore(read.err.kind)) log.info("[DECODE ERROR]", filename);
    return;
  }
  if (read.loader == Loader::forge) log.info("Forge Mod", filename);
  if (read.loader == Loader::neoForge) log.info("NeoForge Mod", filename);
}

ModInfo readMod(const std::string& filename) {
  JarBuffers buffers;
  JarRead read = readJarAt(filename, buffers);
  writeReadLines(standardErrorLog(), read, filename);
  if (read.err) {
    logLine({errorTag(read.err.kind), read.err});
    endProcess(1);
  }
  return std::move(read.mod);
}
