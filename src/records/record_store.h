// record_store.h - where the launchers' records are kept, as the run keeps them in step: the
// working folder and ./mods/.index, listed, read, checked, replaced, deleted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "records/record_files.h"

// A record's new text written beside it and not yet under its name: committed by its store, or
// given up (and its temporary file deleted) when it goes uncommitted.
class StagedRecord {
 public:
  StagedRecord() = default;
  StagedRecord(const StagedRecord&) = delete;
  StagedRecord& operator=(const StagedRecord&) = delete;
  virtual ~StagedRecord() = default;
};

// What staging a record's new text did: `written` is not yet set; `staged` is set only when
// neither `changed` nor `problem` is.
struct StagedWrite {
  RecordWrite done;
  std::unique_ptr<StagedRecord> staged;
};

// What opening ./mods/.index found.
struct IndexOpened {
  bool absent = false;  // no such folder, or no mods folder to look in: nothing to say
  std::string problem;  // why it cannot be opened, the system's text
};

// The records' two folders and the calls the run makes on them: the system's (os/) for the run,
// one in memory for tests (testing/). Each call is as record_files.h's of the same name does.
// commit() may run on other threads than the other calls, at the same time as them and as other
// commits, but never on the same record as another call.
class RecordStore {
 public:
  enum class Folder { working, index };

  RecordStore() = default;
  RecordStore(const RecordStore&) = delete;
  RecordStore& operator=(const RecordStore&) = delete;
  virtual ~RecordStore() = default;

  // Opens ./mods/.index, not following a link; the index folder's calls need it open.
  virtual IndexOpened openIndex() = 0;
  // The names in `folder`, in no order.
  virtual Result<std::vector<std::string>> list(Folder folder) = 0;
  virtual RecordRead read(Folder folder, const std::string& name, int64_t sizeLimit) = 0;
  virtual bool unchanged(Folder folder, const std::string& name, const RecordStamp& stamp) = 0;
  // replaceRecordFile in its two halves: the new text staged beside NAME while NAME holds the
  // file of `stamp`, then flushed and given NAME.
  virtual StagedWrite stage(Folder folder, const std::string& name, const std::string& text,
                            const RecordStamp& stamp) = 0;
  virtual RecordWrite commit(StagedRecord& staged) = 0;
  // Returns the system's text when NAME cannot be deleted, else "".
  virtual std::string remove(Folder folder, const std::string& name) = 0;
  virtual std::vector<LeftoverTemporary> clearLeftovers(Folder folder, bool remove) = 0;
};
