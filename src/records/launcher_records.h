// launcher_records.h - the file names that launchers' records of mods/ hold: found in a record's
// text, and written back into it with every other byte kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/record_name.h"

// The records a launcher keeps about the jars of mods/, by where they stand.
enum class RecordFormat {
  prismIndex,          // mods/.index/NAME.pw.toml (packwiz's format): top-level `filename`
  atLauncherInstance,  // instance.json, server.json: launcher.mods[].file of type "mods", not
                       // disabled
  curseForgeInstance,  // minecraftinstance.json: installedAddons[].fileNameOnDisk,
                       // .installedFile.fileNameOnDisk or .FileNameOnDisk, .latestFile's when it
                       // is the installed file, and the last component of .filePaths[] in mods
};

// Returns every value of `text`, a record of `format`, that names a jar of mods/, in text order
// (a path's last component with the rest as its prefix); a JSON text may begin with a UTF-8
// byte order mark, as Notepad writes one;
// or an error saying why the text cannot be read: not UTF-8, not valid TOML 1.0 or JSON (RFC
// 8259), or a value where a name belongs that is not a string. Values in other places (a
// `filename` in a table, an entry of another type, a disabled jar's entry) are not returned.
Result<std::vector<RecordName>> findRecordNames(RecordFormat format, std::string_view text);

// Returns `text` with each token of `names` (values of `text` that findRecordNames returned)
// replaced by `newName`, written in the token's own form where that form can hold it: a TOML
// literal string stays literal unless `newName` holds a "'" or a control character, and is then
// a basic string with escapes; a TOML basic string and a JSON string get their escapes. Every
// other byte of `text` stays as it was. A multi-line TOML string becomes a one-line string of its
// kind. Fails when `newName` is not UTF-8, which no TOML or JSON string can hold, or when a
// token of `names` is not in `text` in text order.
Result<std::string> withRecordName(RecordFormat format, std::string_view text,
                                   const std::vector<RecordName>& names, std::string_view newName);

// Whether a record can hold `newName`: it is UTF-8.
bool fitsRecord(std::string_view newName);

// Returns `text` with the token of each of `names` (all that findRecordNames returned for it, in
// its order, each name held by fitsRecord) that is `renamed` written anew from its prefix and
// name as withRecordName writes it; every other byte stays. The names' places move to the new
// text, and `renamed` is cleared. One pass over the text, however many names changed.
std::string withRenamedNames(RecordFormat format, std::string_view text,
                             std::vector<RecordName>& names);
