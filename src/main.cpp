// main.cpp - the entry point: the rename pass, then the removal pass.
#include <string>
#include <unordered_set>
#include <vector>

#include "log.h"
#include "mod_reader.h"
#include "mods_folder.h"
#include "outdated.h"
#include "unicode.h"

namespace {

constexpr std::string_view jarSuffix = ".jar";

bool isJarName(std::string_view name) {
  // Case-sensitive on purpose: "X.JAR" is skipped, and ".jar" itself is a jar.
  return name.size() >= jarSuffix.size() &&
         name.substr(name.size() - jarSuffix.size()) == jarSuffix;
}

void renameMods() {
  auto [files, err] = listFolder(modsDir);
  if (err) fatal("[READ DIR]", err);

  // The names this run's renames produced: only these may be replaced by a later rename, so
  // that a file the run has not read is never lost.
  std::unordered_set<std::string> renamed;
  for (const std::string& file : files) {
    if (!isJarName(file)) {
      info("[SKIP]", file);
      continue;
    }
    ModInfo mod = readMod(modPath(file));
    if (mod.loader.empty()) {
      info("Unsupported Loader", file);
      continue;
    }
    std::string newName = jarFileName(mod.name, mod.version);
    if (Error e = renameMod(file, newName, renamed.contains(newName))) fatal("[RENAME MOD]", e);
    info("[RENAME MOD]", file, ">>", newName);
    renamed.insert(std::move(newName));
  }
}

void removeOutdatedFabricMods() {
  for (const std::string& file : outdatedFabricJars(fabricMods)) {
    if (Error e = removeMod(file)) fatal("[REMOVE MOD]", e);
  }
}

}  // namespace

int main() {
  renameMods();
  removeOutdatedFabricMods();
  return 0;
}
