// system_record_store.h - the launchers' records as the system holds them: record_files.h's
// calls behind the record store.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "os/system_folder.h"
#include "records/record_files.h"
#include "records/record_store.h"

// The working folder, and ./mods/.index opened through the handle of ./mods as the run opened
// it, held open until the store goes.
class SystemRecordStore final : public RecordStore {
 public:
  // Only a reference is kept, and openIndex reads through it, so `mods` must outlive the store's
  // last openIndex call.
  explicit SystemRecordStore(const SystemFolder& mods) : mods_(mods) {}
  // Runs even when no openIndex succeeded, so closeRecordFolder is also given an index_ that was
  // never opened.
  ~SystemRecordStore() override { closeRecordFolder(index_); }

  IndexOpened openIndex() override {
    OpenedIndex opened = openIndexFolder(mods_);
    // An absent or failed index returns before index_ is touched, so a folder opened by an earlier
    // call stays in use.
    if (opened.absent || !opened.problem.empty()) return {opened.absent, opened.problem};
    closeRecordFolder(index_);
    index_ = std::move(opened.folder);
    return {};
  }
  Result<std::vector<std::string>> list(Folder folder) override {
    return listRecordFolder(of(folder));
  }
  RecordRead read(Folder folder, const std::string& name, int64_t sizeLimit) override {
    return readRecordFile(of(folder), name, sizeLimit);
  }
  bool unchanged(Folder folder, const std::string& name, const RecordStamp& stamp) override {
    return recordUnchanged(of(folder), name, stamp);
  }
  StagedWrite stage(Folder folder, const std::string& name, const std::string& text,
                    const RecordStamp& stamp) override {
    // Made before the write so that stageRecordFile fills its `file`; on each path that does not
    // hand it over, its destructor drops what was staged.
    auto staged = std::make_unique<Staged>(of(folder), name, stamp);
    StagedWrite result{stageRecordFile(of(folder), name, text, stamp, staged->file), nullptr};
    // The caller gets a record to commit only when the stamp still held and no problem arose;
    // otherwise `staged` stays null.
    if (!result.done.changed && result.done.problem.empty()) result.staged = std::move(staged);
    return result;
  }
  RecordWrite commit(StagedRecord& staged) override {
    // The cast is unchecked: `staged` must come from this class's stage(), whose folder, name and
    // stamp are used again here.
    auto& own = static_cast<Staged&>(staged);
    return commitRecordFile(own.folder, own.name, own.stamp, own.file);
  }
  std::string remove(Folder folder, const std::string& name) override {
    return removeRecordFile(of(folder), name);
  }
  std::vector<LeftoverTemporary> clearLeftovers(Folder folder, bool remove) override {
    return clearLeftoverTemporaries(of(folder), remove);
  }

 private:
  struct Staged final : StagedRecord {
    Staged(const RecordFolder& f, std::string n, const RecordStamp& s)
        : folder(f), name(std::move(n)), stamp(s) {}
    ~Staged() override { dropRecordFile(folder, file); }  // nothing left once committed
    // Refers to the store's own index_ or working_, so a staged record must be destroyed before
    // the store.
    const RecordFolder& folder;
    std::string name;
    RecordStamp stamp;
    StagedRecordFile file;
  };

  const RecordFolder& of(Folder folder) const {
    return folder == Folder::index ? index_ : working_;
  }

  const SystemFolder& mods_;
  RecordFolder working_ = workingRecordFolder();
  RecordFolder index_;
};
