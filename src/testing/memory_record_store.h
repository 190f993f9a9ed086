// memory_record_store.h - the launchers' records in memory, for tests of their keeper: each of
// the two folders a map of names to texts and stamps, and hooks that act between the calls as
// another program, or a failing disk, would.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record_store.h"

class MemoryRecordStore final : public RecordStore {
 public:
  // The calls a hook or a failure is set on.
  enum class Call { openIndex, list, read, unchanged, stage, commit, remove, clearLeftovers };

  // Puts TEXT under NAME as a new file, of a stamp no file had before; a name in the index
  // folder makes the folder exist.
  void put(Folder folder, const std::string& name, std::string text);
  // Another program's rewrite of NAME in place (as ATLauncher's FileWriter saves): the same
  // file, of the new text's size and new times.
  void rewrite(Folder folder, const std::string& name, std::string text);
  // What NAME holds, or nothing.
  std::optional<std::string> text(Folder folder, const std::string& name) const;
  // The names of `folder`, in byte order.
  std::vector<std::string> names(Folder folder) const;
  // Whether the index folder exists (it does once a name is put there), and why it cannot be
  // opened when it cannot.
  void setIndex(bool exists, std::string problem = {});

  // Every CALL on NAME (on any name when "") fails from now on with the system's text PROBLEM;
  // a stage, commit or remove changes nothing then.
  void fail(Call call, std::string name, std::string problem);
  // Every call succeeds again, as after the disk is mended.
  void mend();
  // Runs ACT once, just before the next CALL on NAME (any name when ""), on the thread that
  // makes the call, with the store free to be called.
  void before(Call call, std::string name, std::function<void()> act);
  // How many times CALL was made.
  int count(Call call) const;

  IndexOpened openIndex() override;
  Result<std::vector<std::string>> list(Folder folder) override;
  RecordRead read(Folder folder, const std::string& name, int64_t sizeLimit) override;
  bool unchanged(Folder folder, const std::string& name, const RecordStamp& stamp) override;
  StagedWrite stage(Folder folder, const std::string& name, const std::string& text,
                    const RecordStamp& stamp) override;
  RecordWrite commit(StagedRecord& staged) override;
  std::string remove(Folder folder, const std::string& name) override;
  std::vector<LeftoverTemporary> clearLeftovers(Folder folder, bool remove) override;

 private:
  struct File {
    std::string text;
    RecordStamp stamp;
  };
  using Files = std::map<std::string, File>;
  struct Staged;
  struct Hook {
    Call call;
    std::string name;
    std::function<void()> act;
  };

  // Runs the hook set on this call, counts it, and returns the problem it fails with, or "".
  std::string enter(Call call, const std::string& name);
  Files& files(Folder folder) { return folder == Folder::index ? index_ : working_; }
  const Files& files(Folder folder) const { return folder == Folder::index ? index_ : working_; }
  // A stamp no file had: a new file's (`of` null), or a change of the file of `of`.
  RecordStamp newStamp(const std::string& text, const RecordStamp* of);
  // Whether NAME of `folder` is the file of `stamp`; with the lock held.
  bool isStamped(Folder folder, const std::string& name, const RecordStamp& stamp) const;
  void drop(Folder folder, const std::string& temporary);

  mutable std::mutex mutex_;  // commit() may come from another thread
  Files working_, index_;
  bool indexExists_ = false;
  std::string indexProblem_;
  std::vector<std::pair<std::pair<Call, std::string>, std::string>> failures_;
  std::vector<Hook> hooks_;
  std::map<Call, int> counts_;
  uint64_t lastFile_ = 0, clock_ = 0, temporaries_ = 0;
};
