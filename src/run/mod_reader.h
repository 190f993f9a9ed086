// mod_reader.h - reads one jar's descriptor into what the run needs of it; safe to call from
// several threads at once, each with buffers of its own.
#pragma once

#include <string>

#include "base/descriptors.h"
#include "base/error.h"
#include "mod/jar_descriptor.h"
#include "zip/jar_buffers.h"

class FolderReader;
struct FolderEntry;

// What reading one jar found, for the run to write and act on at the jar's turn. Reading writes
// nothing and changes nothing.
struct JarRead {
  // The mod's name (its id when the descriptor gives no name, or one that jarFileName removes
  // whole), version and loader, handed back whole for the jar's new name; loader "" when no
  // loader's descriptor names the jar.
  ModInfo mod;
  Loader loader = Loader::none;
  // The mod as the run's lists keep it: each value as keptText keeps it, so that a record's
  // size is bounded whatever the jar declares.
  KeptMod kept;
  // A root mcmod.info that FML too would pass over: the decoder's text, for a line before any
  // other about the jar.
  std::string passedOver;
  // Why the jar cannot be read, of the kinds readJarDescriptor gives, readZip for a jar that
  // cannot be opened, or outOfMemory (the text the jar's path). Every text names the jar, but
  // for the decode kinds, whose lines name it before.
  Error err;
};

// Reads the jar `name` of `folder`, opened through it (following a link as the folder does)
// when it still holds `expected`; `filename` is the path its lines give ("./mods/NAME"). An
// allocation that fails while it reads is the jar's error; when the reserve that lets the run
// write that line cannot even be taken, the process ends at once with "[OUT OF MEMORY] PATH".
JarRead readJar(const FolderReader& folder, const std::string& name, const FolderEntry& expected,
                const std::string& filename, JarBuffers& buffers);

// As readJar, for the jar at the path `filename`.
JarRead readJarAt(const std::string& filename, JarBuffers& buffers);

// The tag of an error's line: "[READ ZIP]", "[DECODE FABRIC MOD]", ...; "" for unspecified.
std::string_view errorTag(ErrorKind kind);

class Log;

// Writes the lines a read gives before anything else about the jar: what it passed over; for a
// jar that cannot be read, the lines before its fatal line ("[DECODE ERROR] PATH", and Quilt's
// path before that); for a Forge or NeoForge jar, "Forge Mod PATH" or "NeoForge Mod PATH".
void writeReadLines(Log& log, const JarRead& read, const std::string& filename);

// Reads the jar at `filename` as a run of that jar alone does: its lines written to standard
// error, and a jar that cannot be read ending the process with status 1 after its fatal line.
ModInfo readMod(const std::string& filename);
