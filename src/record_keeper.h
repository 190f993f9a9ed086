// record_keeper.h - the launchers' records of the jars of ./mods, kept in step with the run's
// renames and removals.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "launcher_records.h"
#include "record_files.h"

class SystemFolder;

// Every record file found beside ./mods or in ./mods/.index, read once before the rename pass.
// After each rename and removal the records that named the jar are changed, each written as a
// new file and put in place of the old one only while that is still the file read; the preview
// keeps the same texts, writes the same lines, and writes no file. No record problem ends the
// run: each is a line, and the record is left as it is.
class RecordKeeper {
 public:
  // `writes`: false for the preview. `modsFolder` is ./mods as the run opened it.
  RecordKeeper(bool writes, const SystemFolder& modsFolder)
      : writes_(writes), modsFolder_(modsFolder) {}
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;
  ~RecordKeeper();

  // Reads ./instance.json, ./minecraftinstance.json and ./mods/.index/*.pw.toml where they are;
  // writes "[RECORD] PATH: cannot read: ERROR" for each that cannot be read.
  void read();

  // After the jar OLD became NEW: every record naming OLD names NEW, one line for each record
  // file changed, "[RECORD] PATH: OLD >> NEW".
  void renamed(std::string_view oldName, std::string_view newName);

  // After the jar NAME went (deleted, or replaced by a rename): the Prism record that named it
  // is deleted too, "[RECORD] PATH: removed". The JSON records keep their entries: the launcher
  // drops an entry whose file is gone itself.
  void removed(std::string_view name);

 private:
  struct Record {
    std::string path;  // as the lines give it: ./instance.json, ./mods/.index/x.pw.toml
    std::string name;  // its name in its folder
    const RecordFolder* folder = nullptr;  // the folder it is in
    RecordFormat format{};
    std::string text;
    std::vector<RecordName> names;
    RecordStamp stamp;  // the file its name holds, and its size
    bool gone = false;
  };

  void readRecord(const RecordFolder& folder, std::string name, std::string path,
                  RecordFormat format);
  void index(size_t record);
  // Writes `text` in place of the record, if it is still the file read; false when not.
  bool write(Record& record, const std::string& text);

  bool writes_;
  const SystemFolder& modsFolder_;
  RecordFolder workingFolder_ = workingRecordFolder();
  RecordFolder indexFolder_;
  std::vector<Record> records_;
  // Which records name each jar, by the jar's file name.
  std::unordered_map<std::string, std::vector<size_t>> naming_;
};
