// mods_folder.h - the file-system operations on ./mods: listing, renaming, removing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// The folder the tool works on, and the prefix that makes a path of a file name in it.
inline constexpr std::string_view modsDir = "./mods";
inline constexpr std::string_view modsPrefix = "./mods/";

// Returns "./mods/" + name.
std::string modPath(std::string_view name);

// Returns the names of every entry of `dir` but "." and "..", sorted byte-wise. Each entry is
// looked at without following links; one that vanished meanwhile is left out. Returns
// "open DIR: ...", "readdir DIR: ..." or "lstat DIR/NAME: ..." on failure.
Result<std::vector<std::string>> listFolder(std::string_view dir);

// Renames ./mods/OLD to ./mods/NEW. Replaces an existing NEW only when `mayReplace` is set or
// NEW is the same file as OLD; otherwise "rename ./mods/OLD ./mods/NEW: File exists". A NUL in
// either name gives "Invalid argument".
Error renameMod(std::string_view oldName, std::string_view newName, bool mayReplace);

// Removes ./mods/NAME (a file, or an empty folder). Returns "remove ./mods/NAME: ..." on failure.
Error removeMod(std::string_view name);
