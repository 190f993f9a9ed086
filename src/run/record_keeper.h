// record_keeper.h - the launchers' records of the jars of ./mods, kept in step with the run's
// renames and removals.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "records/launcher_records.h"
#include "records/record_files.h"
#include "records/record_store.h"
#include "run/log.h"

// Every record file found beside ./mods or in ./mods/.index, read once before the rename pass.
// A JSON record (at most a few, each naming many jars) is held in memory, changed there after
// each rename, and written when its pass is done and at most every 200 ms between; a Prism
// record (one per jar, and there can be thousands) is held as the name it holds and its stamp,
// and read again to be changed or deleted. A record is written over or deleted only while it is
// still the file read; the preview takes the same decisions, writes the same lines, and writes
// no file.
//
// A record's new text is made and written to its temporary file on the run's thread, where its
// line is decided; the flush and the rename that put it under the record's name are queued, in
// order, for a few threads of the keeper's own, so that the next jars go on meanwhile. A flush
// or a rename that fails there, or a record found changed just before its rename, gets its line
// at the keeper's next call after it is seen. passDone() waits until the queue is empty.
class RecordKeeper {
 public:
  // `writes`: false for the preview. `store` holds the records (the system's for the run).
  RecordKeeper(bool writes, RecordStore& store, Log& log = standardErrorLog())
      : writes_(writes), store_(store), log_(log) {}
  RecordKeeper(const RecordKeeper&) = delete;
  RecordKeeper& operator=(const RecordKeeper&) = delete;
  ~RecordKeeper();

  // Reads ./instance.json, ./server.json, ./minecraftinstance.json and ./mods/.index/*.pw.toml
  // where they are; writes "[RECORD] PATH: cannot read: ERROR" for each that cannot be read. An
  // allocation that fails meanwhile ends the run with "[OUT OF MEMORY] PATH".
  void read();

  // Whether a record that exists could not be read: renaming would leave its launcher with
  // entries that name missing files.
  bool unreadable() const { return unreadable_; }

  // After the jar OLD became NEW: the records naming OLD name NEW, one line for each record
  // file changed, "[RECORD] PATH: OLD >> NEW". When the rename `replaced` the jar at NEW, the
  // records naming NEW stay as they are, and a record naming OLD is changed only when no record
  // of its launcher names NEW: else a Prism record is deleted ("[RECORD] PATH: removed"), and a
  // JSON record's entry is left naming OLD, which its launcher drops as its file is gone.
  // A disabled jar (OLD and NEW end in ".jar.disabled") is renamed in the CurseForge app's
  // record by these names, and in a Prism record by the names without ".disabled", as Prism
  // names it, unless `enabledFormExists`: OLD without ".disabled" is a jar of the folder, whose
  // record that is. No ATLauncher record names a disabled jar of ./mods.
  void renamed(std::string_view oldName, std::string_view newName, bool replaced,
               bool enabledFormExists = false);

  // After the removal pass deleted the jar NAME: the Prism record that named it is deleted
  // too, "[RECORD] PATH: removed". The JSON records keep their entries: the launcher drops an
  // entry whose file is gone itself.
  void removed(std::string_view name);

  // Writes the JSON records changed since their last write, when 200 ms have passed since then.
  void keepUp();

  // Writes every JSON record changed since its last write, and waits until every record
  // written is under its name, with the lines of any that failed: a pass is done, or the run
  // ends. Every way the run ends calls it after its last change of a jar.
  void passDone();

 private:
  struct Record {
    std::string path;  // as the lines give it: ./instance.json, ./mods/.index/x.pw.toml
    std::string name;  // its name in its folder
    RecordStore::Folder folder{};
    RecordFormat format{};
    std::string text;  // a JSON record's, as last written; a Prism record's is not held
    std::vector<RecordName> names;
    RecordStamp stamp;     // the file its name holds, and its size
    bool changed = false;  // a JSON record's names changed since its text was written
    bool gone = false;
    uint64_t pending = 0;  // the ticket of its write still queued, or 0: its stamp is not known
  };
  // One name of one record.
  struct Place {
    size_t record;
    size_t name;
  };

  // The records whose names a rename changes.
  enum class RecordsOf { every, prism, curseForge };

  void readRecord(RecordStore::Folder folder, std::string name, std::string path,
                  RecordFormat format);
  // renamed, for the records `which`, in the names they hold.
  void renamedIn(RecordsOf which, std::string_view oldName, std::string_view newName,
                 bool replaced);
  void cannotRead(const std::string& path, std::string_view reason);
  // Whether a record of the launcher of `record` (not gone) names `name`.
  bool launcherNames(const Record& record, std::string_view name) const;
  // Changes the names of `record` at `places` to NEW; false when the record was not changed.
  bool rename(Record& record, const std::vector<size_t>& places, std::string_view newName);
  // Deletes a Prism record, while it is still the file read.
  void remove(Record& record);
  // Reads a Prism record again; false, with its line, when it is no longer the file read.
  bool readAgain(Record& record, RecordRead& again);
  void writeChanged();
  void write(Record& record);
  // What a write that was staged, with its line, is left to do: queued after every earlier one.
  void queue(size_t record, std::unique_ptr<StagedRecord> staged);
  // The lines and stamps of the writes the queue has done since the last call.
  void collect();
  // Until the write of `ticket` and every one before it is done, then collect().
  void waitFor(uint64_t ticket);
  // Waits for a record's queued write: what it is to be checked against is the stamp it gives.
  void settle(Record& record) {
    if (record.pending != 0) waitFor(record.pending);
  }
  void writeQueued();  // a writer thread
  struct Queued;
  // Commits a write taken from the queue, with the lock held before and after, not during.
  void commit(Queued& job, std::unique_lock<std::mutex>& lock);

  bool writes_;
  RecordStore& store_;
  Log& log_;
  std::vector<Record> records_;
  // Where each jar is named, by the jar's file name.
  std::unordered_map<std::string, std::vector<Place>> naming_;
  bool unreadable_ = false;
  bool changed_ = false;  // a JSON record is changed, not yet written
  std::chrono::steady_clock::time_point lastWrite_;

  // The queue of writes: the run's thread queues, the writer threads take each in turn and
  // commit it, a few at once.
  struct Queued {
    size_t record;
    uint64_t ticket;
    std::unique_ptr<StagedRecord> staged;
  };
  struct Committed {
    size_t record;
    uint64_t ticket;
    RecordWrite done;
  };
  uint64_t tickets_ = 0;  // the last ticket given, on the run's thread
  std::mutex mutex_;      // guards what follows
  std::condition_variable queued_, committed_;
  std::deque<Queued> queue_;
  std::vector<Committed> done_;
  uint64_t doneTicket_ = 0;       // every ticket up to this one is committed
  std::vector<uint64_t> beyond_;  // tickets committed past doneTicket_ + 1, which is not yet
  bool stopping_ = false;
  size_t idle_ = 0;  // writer threads waiting for a write
  std::vector<std::thread> writers_;
};
