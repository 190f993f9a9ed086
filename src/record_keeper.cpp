// record_keeper.cpp - reads the launchers' records once, and rewrites or deletes them as the
// jars they name are renamed or deleted.
#include "record_keeper.h"

#include <algorithm>

#include "log.h"

namespace {

// A record larger than this is no launcher's: it is left as it is rather than held in memory.
constexpr int64_t recordSizeLimit = int64_t{64} << 20;

constexpr std::string_view indexSuffix = ".pw.toml";

void cannotRead(const std::string& path, std::string_view reason) {
  info("[RECORD]", path + ":", "cannot read:", reason);
}

// The temporary files a stopped run left in `folder`, whose paths begin with `prefix`: removed,
// or only named by the preview.
void clearLeftovers(const RecordFolder& folder, std::string_view prefix, bool writes) {
  for (const LeftoverTemporary& left : clearLeftoverTemporaries(folder, writes)) {
    const std::string path = std::string(prefix) + left.name + ":";
    if (left.problem.empty()) {
      info("[RECORD]", path, "removed a temporary file a stopped run left");
    } else {
      info("[RECORD]", path, "cannot remove:", left.problem);
    }
  }
}

}  // namespace

// Runs also when read() returned before it set indexFolder_, so closeRecordFolder can get a folder
// that was never opened.
RecordKeeper::~RecordKeeper() { closeRecordFolder(indexFolder_); }

// Fills records_ and naming_, which renamed() and removed() then work from. Nothing here empties
// them, so a second call would add the records again. A failure at the index folder leaves the
// records of the working folder in use.
void RecordKeeper::read() {
  clearLeftovers(workingFolder_, "./", writes_);
  readRecord(workingFolder_, "instance.json", "./instance.json", RecordFormat::atLauncherInstance);
  readRecord(workingFolder_, "minecraftinstance.json", "./minecraftinstance.json",
             RecordFormat::curseForgeInstance);
  OpenedIndex opened = openIndexFolder(modsFolder_);
  if (!opened.problem.empty()) cannotRead("./mods/.index", opened.problem);
  if (opened.absent || !opened.problem.empty()) return;
  // Moved into the member before any index record is read: each record keeps the address of its
  // folder, and `opened` is gone when this returns.
  indexFolder_ = std::move(opened.folder);
  clearLeftovers(indexFolder_, "./mods/.index/", writes_);
  auto [listed, err] = listRecordFolder(indexFolder_);
  if (err) {
    cannotRead("./mods/.index", err.text);
    return;
  }
  std::vector<std::string> names;
  for (std::string& name : listed) {
    // The size test passes over a file named just ".pw.toml", with nothing before the suffix.
    if (name.size() > indexSuffix.size() && name.ends_with(indexSuffix)) {
      names.push_back(std::move(name));
    }
  }
  // The listing has no order of its own; sorting fixes the order in which records are read and
  // later handled.
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    std::string path = "./mods/.index/" + name;
    readRecord(indexFolder_, std::move(name), std::move(path), RecordFormat::prismIndex);
  }
}

// A record joins records_ only once its names have been found. `folder` is kept by address, so it
// must outlive the record; read() passes members of the keeper.
void RecordKeeper::readRecord(const RecordFolder& folder, std::string name, std::string path,
                              RecordFormat format) {
  RecordRead read = readRecordFile(folder, name, recordSizeLimit);
  if (read.absent) return;
  if (!read.problem.empty()) {
    cannotRead(path, read.problem);
    return;
  }
  Record record;
  record.text = std::move(read.text);
  auto [names, err] = findRecordNames(format, record.text);
  if (err) {
    cannotRead(path, err.text);
    return;
  }
  record.path = std::move(path);
  record.name = std::move(name);
  record.folder = &folder;
  record.format = format;
  record.names = std::move(names);
  record.stamp = read.stamp;
  records_.push_back(std::move(record));
  index(records_.size() - 1);
}

// Comparing with the last entry is enough to list a record once when it holds a name twice. Called
// again after a rename, it can repeat a record under its other names: [0, 2] becomes [0, 2, 0].
// renamed() passes over the repeat because no place holds the old name any more.
void RecordKeeper::index(size_t record) {
  for (const RecordName& place : records_[record].names) {
    std::vector<size_t>& naming = naming_[place.name];
    if (naming.empty() || naming.back() != record) naming.push_back(record);
  }
}

void RecordKeeper::renamed(std::string_view oldName, std::string_view newName) {
  if (naming_.empty()) return;  // a folder without records: no name to look up for every jar
  auto found = naming_.find(std::string(oldName));
  if (found == naming_.end()) return;
  // Taken out of the map first, because index() below adds to naming_ while this list is being
  // walked.
  std::vector<size_t> naming = std::move(found->second);
  naming_.erase(found);
  for (size_t at : naming) {
    Record& record = records_[at];
    if (record.gone) continue;
    std::vector<RecordName> places;
    for (const RecordName& place : record.names) {
      if (place.name == oldName) places.push_back(place);
    }
    if (places.empty()) continue;  // renamed already, by an earlier name of its own
    auto [text, err] = withRecordName(record.format, record.text, places, newName);
    if (err) {
      info("[RECORD]", record.path + ":", "cannot write:", err);
      continue;
    }
    // Written before the fields change, so that after a failure the text and names in memory still
    // match each other and the old file.
    if (!write(record, text)) continue;
    auto [names, findErr] = findRecordNames(record.format, text);
    record.text = std::move(text);
    record.names = std::move(names);
    // Lists the record under its new name: after "a.jar" becomes "b.jar", a call of
    // removed("b.jar") finds it.
    index(at);
    info("[RECORD]", record.path + ":", oldName, ">>", newName);
  }
}

void RecordKeeper::removed(std::string_view name) {
  if (naming_.empty()) return;
  auto found = naming_.find(std::string(name));
  if (found == naming_.end()) return;
  for (size_t at : found->second) {
    Record& record = records_[at];
    // Only a record of the index folder goes with its jar; the two instance files stay, whatever
    // they name.
    if (record.gone || record.format != RecordFormat::prismIndex) continue;
    if (writes_) {
      // removeRecordFile takes no stamp, unlike replaceRecordFile, so the check has to be made
      // here.
      if (!recordUnchanged(*record.folder, record.name, record.stamp)) {
        info("[RECORD]", record.path + ":", "changed during the run, left as it is");
        record.gone = true;
        continue;
      }
      if (std::string problem = removeRecordFile(*record.folder, record.name); !problem.empty()) {
        info("[RECORD]", record.path + ":", "cannot remove:", problem);
        // Not marked as gone: the file is still there, and later renames still apply to it.
        continue;
      }
    }
    // Set in a preview too, so that it reports a record's removal once, as a real run does.
    record.gone = true;
    info("[RECORD]", record.path + ":", "removed");
  }
}

// Returns whether the caller may go on as if the file held `text`. A preview says yes without
// touching the disk, so a chain of renames is followed in memory as in a real run.
bool RecordKeeper::write(Record& record, const std::string& text) {
  if (!writes_) return true;
  RecordWrite done = replaceRecordFile(*record.folder, record.name, text, record.stamp);
  if (done.changed) {
    info("[RECORD]", record.path + ":", "changed during the run, left as it is");
    record.gone = true;
    return false;
  }
  if (!done.problem.empty()) {
    info("[RECORD]", record.path + ":", "cannot write:", done.problem);
    return false;
  }
  // The name now holds a new file; with the old stamp, the next rewrite or removal would take this
  // run's own change for someone else's.
  record.stamp = done.written;
  return true;
}
