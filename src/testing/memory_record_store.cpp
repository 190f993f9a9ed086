// memory_record_store.cpp - the launchers' records in memory, answering as record_files.h's
// calls answer on a disk.
#include "testing/memory_record_store.h"

#include <algorithm>
#include <memory>

// Keeps two folders of named texts in maps and answers the record store calls from them, with
// failures and one-time hooks a test can set. Each store call goes through enter() first, which
// counts it, runs a matching hook with the mutex free and returns the problem set for it; the call
// then takes the mutex and works on the maps. An edit has two steps: stage() puts the new text
// under a temporary name in the same folder, and commit() moves it over the real name if that
// still has the caller's stamp. The staged record refers to its store, so the store must outlive
// it.
struct MemoryRecordStore::Staged final : StagedRecord {
  Staged(MemoryRecordStore& s, Folder f, std::string n, std::string t, const RecordStamp& st)
      : store(s), folder(f), name(std::move(n)), temporary(std::move(t)), stamp(st) {}
  // Uncommitted, its temporary file goes, as the system's does.
  ~Staged() override {
    // commit() clears `temporary`, so nothing is dropped after it. drop() takes the mutex, so a
    // staged record must not be destroyed with the mutex held.
    if (!temporary.empty()) store.drop(folder, temporary);
  }
  MemoryRecordStore& store;
  Folder folder;
  std::string name, temporary;
  // The stamp the caller expects under `name`, not the temporary file's own; commit() compares it
  // once more.
  RecordStamp stamp;
};

void MemoryRecordStore::put(Folder folder, const std::string& name, std::string text) {
  std::lock_guard lock(mutex_);
  if (folder == Folder::index) indexExists_ = true;
  // Taken before `text` is moved away, because the stamp holds its size.
  const RecordStamp stamp = newStamp(text, nullptr);
  files(folder)[name] = File{std::move(text), stamp};
}

void MemoryRecordStore::rewrite(Folder folder, const std::string& name, std::string text) {
  std::lock_guard lock(mutex_);
  // at() throws std::out_of_range for a name not in the folder, so only an existing file can be
  // rewritten.
  File& file = files(folder).at(name);
  file.stamp = newStamp(text, &file.stamp);
  file.text = std::move(text);
}

std::optional<std::string> MemoryRecordStore::text(Folder folder, const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = files(folder).find(name);
  if (found == files(folder).end()) return std::nullopt;
  return found->second.text;
}

std::vector<std::string> MemoryRecordStore::names(Folder folder) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& [name, file] : files(folder)) names.push_back(name);
  return names;
}

void MemoryRecordStore::setIndex(bool exists, std::string problem) {
  std::lock_guard lock(mutex_);
  indexExists_ = exists;
  indexProblem_ = std::move(problem);
}

void MemoryRecordStore::fail(Call call, std::string name, std::string problem) {
  std::lock_guard lock(mutex_);
  // enter() takes the first match in the order added, so a second problem for the same call and
  // name has no effect until mend() clears the first.
  failures_.push_back({{call, std::move(name)}, std::move(problem)});
}

void MemoryRecordStore::mend() {
  std::lock_guard lock(mutex_);
  failures_.clear();
}

void MemoryRecordStore::before(Call call, std::string name, std::function<void()> act) {
  std::lock_guard lock(mutex_);
  hooks_.push_back({call, std::move(name), std::move(act)});
}

int MemoryRecordStore::count(Call call) const {
  std::lock_guard lock(mutex_);
  auto found = counts_.find(call);
  return found == counts_.end() ? 0 : found->second;
}

std::string MemoryRecordStore::enter(Call call, const std::string& name) {
  std::function<void()> act;
  {
    std::lock_guard lock(mutex_);
    ++counts_[call];
    // The oldest matching hook is taken, one for each call, so two hooks set on the same call run
    // on two successive calls.
    auto hook = std::find_if(hooks_.begin(), hooks_.end(), [&](const Hook& h) {
      return h.call == call && (h.name.empty() || h.name == name);
    });
    if (hook != hooks_.end()) {
      // The hook leaves the list before it runs, so it can make the same call without starting
      // itself again.
      act = std::move(hook->act);
      hooks_.erase(hook);
    }
  }
  // Run without the mutex, which is not recursive: a hook that calls put() or rewrite() would
  // otherwise lock it twice.
  if (act) act();
  // Failures are looked up after the hook, so a fail() or mend() made in the hook decides this
  // very call.
  std::lock_guard lock(mutex_);
  for (const auto& [on, problem] : failures_) {
    if (on.first == call && (on.second.empty() || on.second == name)) return problem;
  }
  return {};
}

// Needs the mutex held, as it advances the shared counters. From a fresh store, put() gives inode
// 1, born 1, modified 2; a rewrite() then keeps inode and birth and gives modified 3.
RecordStamp MemoryRecordStore::newStamp(const std::string& text, const RecordStamp* of) {
  RecordStamp stamp;
  if (of != nullptr) {
    stamp = *of;
  } else {
    stamp.identity.device = 1;
    stamp.identity.inode = ++lastFile_;
    stamp.identity.bornSeconds = static_cast<int64_t>(++clock_);
  }
  stamp.size = static_cast<int64_t>(text.size());
  stamp.modifiedSeconds = stamp.changedSeconds = static_cast<int64_t>(++clock_);
  return stamp;
}

bool MemoryRecordStore::isStamped(Folder folder, const std::string& name,
                                  const RecordStamp& stamp) const {
  auto found = files(folder).find(name);
  return found != files(folder).end() && found->second.stamp == stamp;
}

void MemoryRecordStore::drop(Folder folder, const std::string& temporary) {
  std::lock_guard lock(mutex_);
  files(folder).erase(temporary);
}

IndexOpened MemoryRecordStore::openIndex() {
  (void)enter(Call::openIndex, ".index");
  std::lock_guard lock(mutex_);
  // A problem from setIndex() wins over absence: the first member is true only when the folder
  // does not exist and no problem is set.
  return {!indexExists_ && indexProblem_.empty(), indexProblem_};
}

Result<std::vector<std::string>> MemoryRecordStore::list(Folder folder) {
  Result<std::vector<std::string>> result;
  if (std::string problem = enter(Call::list, {}); !problem.empty()) {
    result.err = Error{problem};
    return result;
  }
  // names() takes the mutex itself, so it must not be held here.
  result.value = names(folder);
  return result;
}

RecordRead MemoryRecordStore::read(Folder folder, const std::string& name, int64_t sizeLimit) {
  RecordRead read;
  if (std::string problem = enter(Call::read, name); !problem.empty()) {
    read.problem = problem;
    return read;
  }
  std::lock_guard lock(mutex_);
  auto found = files(folder).find(name);
  if (found == files(folder).end()) {
    read.absent = true;
    return read;
  }
  const int64_t size = found->second.stamp.size;
  // The limit itself is allowed: with a limit of 10, a text of 10 bytes is read and one of 11
  // gives "11 bytes (limit 10)" and no text.
  if (size > sizeLimit) {
    read.problem = std::to_string(size) + " bytes (limit " + std::to_string(sizeLimit) + ")";
    return read;
  }
  read.text = found->second.text;
  read.stamp = found->second.stamp;
  return read;
}

bool MemoryRecordStore::unchanged(Folder folder, const std::string& name,
                                  const RecordStamp& stamp) {
  if (!enter(Call::unchanged, name).empty()) return false;
  std::lock_guard lock(mutex_);
  return isStamped(folder, name, stamp);
}

StagedWrite MemoryRecordStore::stage(Folder folder, const std::string& name,
                                     const std::string& text, const RecordStamp& stamp) {
  StagedWrite result;
  const std::string problem = enter(Call::stage, name);
  std::lock_guard lock(mutex_);
  // Checked after enter(), so a rewrite made by the hook is seen. A changed or missing file is
  // reported as changed even when a failure is set; commit() looks at the failure first.
  if (!isStamped(folder, name, stamp)) {
    result.done.changed = true;
  } else if (!problem.empty()) {
    result.done.problem = problem;
  } else {
    std::string temporary = recordTemporaryName(++temporaries_);
    // The temporary file lies in the same map as the records, so names() lists it and
    // clearLeftovers() can find it.
    files(folder)[temporary] = File{text, newStamp(text, nullptr)};
    result.staged = std::make_unique<Staged>(*this, folder, name, std::move(temporary), stamp);
  }
  return result;
}

RecordWrite MemoryRecordStore::commit(StagedRecord& staged) {
  // Unchecked cast: `staged` must be a record that stage() of this class made.
  auto& own = static_cast<Staged&>(staged);
  RecordWrite done;
  const std::string problem = enter(Call::commit, own.name);
  std::lock_guard lock(mutex_);
  Files& folder = files(own.folder);
  if (!problem.empty()) {
    done.problem = problem;
  } else if (!isStamped(own.folder, own.name, own.stamp)) {
    done.changed = true;
  } else {
    // A rename keeps the file and sets its change time.
    File file = std::move(folder.at(own.temporary));
    // The temporary file's identity is kept, so the name now holds another inode than the file it
    // replaces.
    file.stamp = newStamp(file.text, &file.stamp);
    done.written = file.stamp;
    folder[own.name] = std::move(file);
  }
  // Reached on failure and change too: whatever the outcome, the temporary file is gone and the
  // record is good for one commit only.
  folder.erase(own.temporary);
  own.temporary.clear();
  return done;
}

std::string MemoryRecordStore::remove(Folder folder, const std::string& name) {
  if (std::string problem = enter(Call::remove, name); !problem.empty()) return problem;
  std::lock_guard lock(mutex_);
  if (files(folder).erase(name) == 0) return "No such file or directory";
  return {};
}

std::vector<LeftoverTemporary> MemoryRecordStore::clearLeftovers(Folder folder, bool remove) {
  std::vector<LeftoverTemporary> left;
  const std::string problem = enter(Call::clearLeftovers, {});
  std::lock_guard lock(mutex_);
  Files& all = files(folder);
  for (auto at = all.begin(); at != all.end();) {
    if (!isRecordTemporaryName(at->first)) {
      ++at;
      continue;
    }
    // The name is copied before the entry is erased. When removal fails, each leftover stays and
    // is listed with the problem; when `remove` is false, no problem is given.
    left.push_back({at->first, remove ? problem : std::string()});
    at = remove && problem.empty() ? all.erase(at) : std::next(at);
  }
  return left;
}
