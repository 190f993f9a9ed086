// record_keeper.cpp - reads the launchers' records once, and rewrites or deletes them as the
// jars they name are renamed or deleted.
#include "run/record_keeper.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <new>
#include <system_error>

#include "folder/folder.h"
#include "os/process.h"
#include "run/log.h"

namespace {

// A record larger than this is no launcher's: it is not read, and the run stops.
constexpr int64_t recordSizeLimit = int64_t{64} << 20;

// The longest a JSON record stays behind the folder while a pass goes on: a run killed
// meanwhile leaves it naming the old names of the jars renamed since.
constexpr auto writeInterval = std::chrono::milliseconds(200);

constexpr std::string_view indexSuffix = ".pw.toml";

// The writer threads at most. Flushes made at once share the file system's journal commits:
// 300 tiny jars with a Prism record each took 0.115 s with one, 0.06 s with four (ext4).
constexpr size_t writerThreads = 4;
// The writes queued at most. Each holds its temporary file open until it is committed, and the
// run's thread outpaces the flushes on small jars: unbounded, 1,000 of them would pass the usual
// limit of 1,024 descriptors, and the next jar could not be opened.
constexpr uint64_t mostQueued = 16;

// No file system holds a name longer than this (Linux: 255 bytes; Windows: 255 UTF-16 units, at
// most 765 bytes of UTF-8), so a longer value names no jar and is not held: a record of
// thousands of such values would otherwise hold them all.
constexpr size_t longestJarName = 1024;
// Nor a path longer than Windows' 32,767 UTF-16 units, for the folders of a CurseForge path.
constexpr size_t longestPath = 3 * 32767;

void changedDuringTheRun(Log& log, const std::string& path) {
  log.info("[RECORD]", path + ":", "changed during the run, left as it is");
}

// The temporary files a stopped run left in `folder`, whose paths begin with `prefix`: removed,
// or only named by the preview.
void clearLeftovers(Log& log, RecordStore& store, RecordStore::Folder folder,
                    std::string_view prefix, bool writes) {
  for (const LeftoverTemporary& left : store.clearLeftovers(folder, writes)) {
    const std::string path = std::string(prefix) + left.name + ":";
    if (left.problem.empty()) {
      log.info("[RECORD]", path, "removed a temporary file a stopped run left");
    } else {
      log.info("[RECORD]", path, "cannot remove:", left.problem);
    }
  }
}

}  // namespace

RecordKeeper::~RecordKeeper() {
  if (writers_.empty()) return;
  waitFor(tickets_);
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  queued_.notify_all();
  for (std::thread& writer : writers_) writer.join();
}

void RecordKeeper::cannotRead(const std::string& path, std::string_view reason) {
  log_.info("[RECORD]", path + ":", "cannot read:", reason);
  unreadable_ = true;
}

void RecordKeeper::read() {
  using Folder = RecordStore::Folder;
  clearLeftovers(log_, store_, Folder::working, "./", writes_);
  readRecord(Folder::working, "instance.json", "./instance.json", RecordFormat::atLauncherInstance);
  // ATLauncher's servers keep the same list beside their mods folder.
  readRecord(Folder::working, "server.json", "./server.json", RecordFormat::atLauncherInstance);
  readRecord(Folder::working, "minecraftinstance.json", "./minecraftinstance.json",
             RecordFormat::curseForgeInstance);
  lastWrite_ = std::chrono::steady_clock::now();
  IndexOpened opened = store_.openIndex();
  if (!opened.problem.empty()) cannotRead("./mods/.index", opened.problem);
  if (opened.absent || !opened.problem.empty()) return;
  clearLeftovers(log_, store_, Folder::index, "./mods/.index/", writes_);
  auto [listed, err] = store_.list(Folder::index);
  if (err) {
    cannotRead("./mods/.index", err.text);
    return;
  }
  std::vector<std::string> names;
  for (std::string& name : listed) {
    if (name.size() > indexSuffix.size() && name.ends_with(indexSuffix)) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    std::string path = "./mods/.index/" + name;
    readRecord(Folder::index, std::move(name), std::move(path), RecordFormat::prismIndex);
  }
}

void RecordKeeper::readRecord(RecordStore::Folder folder, std::string name, std::string path,
                              RecordFormat format) {
  // Records are read before any jar, one at a time, and an allocation that fails names the
  // record as it would name a jar.
  try {
    RecordRead read = store_.read(folder, name, recordSizeLimit);
    if (read.absent) return;
    if (!read.problem.empty()) {
      cannotRead(path, read.problem);
      return;
    }
    auto [names, err] = findRecordNames(format, read.text);
    if (err) {
      cannotRead(path, err.text);
      return;
    }
    // The other values stay in the text as they are, which is all a rewrite needs of them.
    std::erase_if(names, [](const RecordName& place) {
      return place.name.size() > longestJarName || place.prefix.size() > longestPath;
    });
    if (names.empty()) return;  // names no jar: nothing to keep in step
    Record& record = records_.emplace_back();
    record.path = path;
    record.name = std::move(name);
    record.folder = folder;
    record.format = format;
    record.names = std::move(names);
    record.stamp = read.stamp;
    // A Prism record names one jar, and is read again when it is changed.
    if (format != RecordFormat::prismIndex) record.text = std::move(read.text);
    const size_t at = records_.size() - 1;
    for (size_t i = 0; i < record.names.size(); ++i) {
      naming_[record.names[i].name].push_back({at, i});
    }
  } catch (const std::bad_alloc&) {
    // Before the first rename: the run ends with nothing changed, whatever -k says.
    log_.info("[OUT OF MEMORY]", path);
    endProcess(1);
  }
}

bool RecordKeeper::launcherNames(const Record& record, std::string_view name) const {
  auto found = naming_.find(std::string(name));
  if (found == naming_.end()) return false;
  return std::any_of(found->second.begin(), found->second.end(), [&](const Place& place) {
    const Record& other = records_[place.record];
    if (other.gone) return false;
    // The Prism records are one launcher's; each JSON record is a launcher's own.
    return record.format == RecordFormat::prismIndex ? other.format == RecordFormat::prismIndex
                                                     : &other == &record;
  });
}

void RecordKeeper::renamed(std::string_view oldName, std::string_view newName, bool replaced,
                           bool enabledFormExists) {
  if (naming_.empty()) return;  // a folder without records: no name to look up for every jar
  collect();
  if (!oldName.ends_with(disabledJarSuffix) || !newName.ends_with(disabledJarSuffix)) {
    renamedIn(RecordsOf::every, oldName, newName, replaced);
    return;
  }
  // The CurseForge app names a disabled jar as it is on disk. Prism strips ".disabled" to match
  // a jar to its record, so its record names the enabled form, unless a jar of that name is there
  // too: the record is then that jar's. ATLauncher moves a disabled mod to disabledmods/, and its
  // entries of ./mods are never a disabled jar's.
  renamedIn(RecordsOf::curseForge, oldName, newName, replaced);
  if (enabledFormExists) return;
  renamedIn(RecordsOf::prism, oldName.substr(0, oldName.size() - disabledSuffix.size()),
            newName.substr(0, newName.size() - disabledSuffix.size()), replaced);
}

void RecordKeeper::renamedIn(RecordsOf which, std::string_view oldName, std::string_view newName,
                             bool replaced) {
  auto found = naming_.find(std::string(oldName));
  if (found == naming_.end()) return;
  auto isOf = [&](const Place& place) {
    const RecordFormat format = records_[place.record].format;
    return which == RecordsOf::every ||
           (which == RecordsOf::prism ? format == RecordFormat::prismIndex
                                      : format == RecordFormat::curseForgeInstance);
  };
  std::vector<Place> places;
  if (std::all_of(found->second.begin(), found->second.end(), isOf)) {
    places = std::move(found->second);
    naming_.erase(found);
  } else {
    std::copy_if(found->second.begin(), found->second.end(), std::back_inserter(places), isOf);
    std::erase_if(found->second, isOf);
    if (places.empty()) return;
  }
  std::sort(places.begin(), places.end(), [](const Place& a, const Place& b) {
    return a.record != b.record ? a.record < b.record : a.name < b.name;
  });
  std::vector<size_t> names;
  for (size_t first = 0; first < places.size();) {
    const size_t at = places[first].record;
    names.clear();
    for (; first < places.size() && places[first].record == at; ++first) {
      names.push_back(places[first].name);
    }
    Record& record = records_[at];
    if (record.gone) continue;
    // One record names the one jar: the one that named NEW keeps its settings.
    if (replaced && launcherNames(record, newName)) {
      if (record.format == RecordFormat::prismIndex) remove(record);
      continue;
    }
    if (!rename(record, names, newName)) continue;
    std::vector<Place>& naming = naming_[std::string(newName)];
    for (size_t name : names) naming.push_back({at, name});
    log_.info("[RECORD]", record.path + ":", oldName, ">>", newName);
  }
}

bool RecordKeeper::rename(Record& record, const std::vector<size_t>& places,
                          std::string_view newName) {
  if (!fitsRecord(newName)) {
    log_.info("[RECORD]", record.path + ":", "cannot write: new name is not UTF-8");
    return false;
  }
  if (record.format != RecordFormat::prismIndex) {
    for (size_t at : places) {
      record.names[at].name = newName;
      record.names[at].renamed = true;
    }
    record.changed = changed_ = true;
    return true;
  }
  if (writes_) {
    RecordRead again;
    if (!readAgain(record, again)) return false;
    auto [text, err] = withRecordName(record.format, again.text, record.names, newName);
    if (err) {
      log_.info("[RECORD]", record.path + ":", "cannot write:", err);
      return false;
    }
    StagedWrite staged = store_.stage(record.folder, record.name, text, again.stamp);
    if (staged.done.changed) {
      changedDuringTheRun(log_, record.path);
      record.gone = true;
      return false;
    }
    if (!staged.done.problem.empty()) {
      log_.info("[RECORD]", record.path + ":", "cannot write:", staged.done.problem);
      return false;
    }
    record.names[0].end = record.names[0].end + text.size() - again.text.size();
    queue(static_cast<size_t>(&record - records_.data()), std::move(staged.staged));
  }
  record.names[0].name = newName;
  return true;
}

bool RecordKeeper::readAgain(Record& record, RecordRead& again) {
  settle(record);
  if (record.gone) return false;  // its queued write failed, with its line
  again = store_.read(record.folder, record.name, recordSizeLimit);
  if (!again.absent && !again.problem.empty()) {
    log_.info("[RECORD]", record.path + ":", "cannot write:", again.problem);
    return false;
  }
  bool same = !again.absent && again.stamp == record.stamp;
  if (same) {
    // The same file, and in it the same token: the place to write is the place read.
    auto [names, err] = findRecordNames(record.format, again.text);
    same = !err && names.size() == 1 && names[0].begin == record.names[0].begin &&
           names[0].end == record.names[0].end && names[0].name == record.names[0].name;
  }
  if (!same) {
    changedDuringTheRun(log_, record.path);
    record.gone = true;
  }
  return same;
}

void RecordKeeper::removed(std::string_view name) {
  if (naming_.empty()) return;
  collect();
  auto found = naming_.find(std::string(name));
  if (found == naming_.end()) return;
  for (const Place& place : found->second) {
    Record& record = records_[place.record];
    if (!record.gone && record.format == RecordFormat::prismIndex) remove(record);
  }
}

void RecordKeeper::remove(Record& record) {
  if (writes_) {
    settle(record);
    if (record.gone) return;  // its queued write failed, with its line
    if (!store_.unchanged(record.folder, record.name, record.stamp)) {
      changedDuringTheRun(log_, record.path);
      record.gone = true;
      return;
    }
    if (std::string problem = store_.remove(record.folder, record.name); !problem.empty()) {
      log_.info("[RECORD]", record.path + ":", "cannot remove:", problem);
      return;
    }
  }
  record.gone = true;
  log_.info("[RECORD]", record.path + ":", "removed");
}

void RecordKeeper::keepUp() {
  if (!writes_) return;
  if (tickets_ != 0) collect();
  if (!changed_) return;
  if (std::chrono::steady_clock::now() - lastWrite_ >= writeInterval) writeChanged();
}

void RecordKeeper::passDone() {
  if (!writes_) return;
  if (changed_) writeChanged();
  waitFor(tickets_);
}

void RecordKeeper::writeChanged() {
  for (Record& record : records_) {
    if (record.changed && !record.gone) write(record);
  }
  changed_ = false;
  lastWrite_ = std::chrono::steady_clock::now();
}

void RecordKeeper::write(Record& record) {
  settle(record);
  if (record.gone) return;
  // The text in memory takes the changes whether or not the file does: a write that fails now
  // is tried again, whole, after the next change.
  record.text = withRenamedNames(record.format, record.text, record.names);
  record.changed = false;
  StagedWrite staged = store_.stage(record.folder, record.name, record.text, record.stamp);
  if (staged.done.changed) {
    changedDuringTheRun(log_, record.path);
    record.gone = true;
    return;
  }
  if (!staged.done.problem.empty()) {
    log_.info("[RECORD]", record.path + ":", "cannot write:", staged.done.problem);
    return;
  }
  queue(static_cast<size_t>(&record - records_.data()), std::move(staged.staged));
}

void RecordKeeper::queue(size_t record, std::unique_ptr<StagedRecord> staged) {
  if (tickets_ >= mostQueued) waitFor(tickets_ - mostQueued + 1);
  records_[record].pending = ++tickets_;
  bool another = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back({record, tickets_, std::move(staged)});
    another = idle_ == 0 && writers_.size() < writerThreads;
  }
  if (another) {
    try {
      writers_.emplace_back([this] { writeQueued(); });
      return;
    } catch (const std::system_error&) {
      // No thread to be had (a limit on them): the writers there are take the write, or, with
      // none, the run's thread does, as it always did.
      if (writers_.empty()) {
        std::unique_lock lock(mutex_);
        Queued job = std::move(queue_.front());
        queue_.pop_front();
        commit(job, lock);
        return;
      }
    }
  }
  queued_.notify_one();
}

void RecordKeeper::writeQueued() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (queue_.empty()) return;
    Queued job = std::move(queue_.front());
    queue_.pop_front();
    commit(job, lock);
  }
}

void RecordKeeper::commit(Queued& job, std::unique_lock<std::mutex>& lock) {
  lock.unlock();
  RecordWrite done;
  try {
    done = store_.commit(*job.staged);
  } catch (const std::bad_alloc&) {
    // The commit's own texts and stamps are small: a machine that cannot give them fails the
    // write, as the system would.
    done = RecordWrite{};
    done.problem = systemText(SystemCall{ENOMEM});
  }
  job.staged.reset();  // a staged file not committed is deleted
  lock.lock();
  done_.push_back({job.record, job.ticket, std::move(done)});
  // The writers finish in any order: doneTicket_ passes every ticket done in a row.
  beyond_.push_back(job.ticket);
  for (auto next = std::find(beyond_.begin(), beyond_.end(), doneTicket_ + 1);
       next != beyond_.end(); next = std::find(beyond_.begin(), beyond_.end(), doneTicket_ + 1)) {
    beyond_.erase(next);
    ++doneTicket_;
  }
  committed_.notify_all();
}

void RecordKeeper::waitFor(uint64_t ticket) {
  if (ticket != 0) {
    std::unique_lock lock(mutex_);
    committed_.wait(lock, [&] { return doneTicket_ >= ticket; });
  }
  collect();
}

void RecordKeeper::collect() {
  std::vector<Committed> done;
  {
    std::lock_guard lock(mutex_);
    if (done_.empty()) return;
    done.swap(done_);
  }
  for (Committed& write : done) {
    Record& record = records_[write.record];
    if (record.pending == write.ticket) record.pending = 0;
    if (write.done.changed) {
      changedDuringTheRun(log_, record.path);
      record.gone = true;
    } else if (!write.done.problem.empty()) {
      log_.info("[RECORD]", record.path + ":", "cannot write:", write.done.problem);
      // The file holds the text it held. A JSON record's text in memory is written whole again
      // after its next change, as after a stage that fails; a Prism record's names in memory
      // are already the new ones, so it is left as it is.
      if (record.format == RecordFormat::prismIndex) record.gone = true;
    } else {
      record.stamp = write.done.written;
    }
  }
}
