// record_keeper.cpp - reads the launchers' records once, and rewrites or deletes them as the
// jars they name are renamed or deleted.
#include "record_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "file_handle.h"
#include "log.h"
#include "statx_entry.h"
#include "system_folder.h"

namespace {

// A record larger than this is no launcher's: it is left as it is rather than held in memory.
constexpr off_t recordSizeLimit = off_t{64} << 20;

constexpr std::string_view indexSuffix = ".pw.toml";

bool readAll(int fd, std::string& text, size_t size) {
  text.resize(size);
  size_t done = 0;
  while (done < size) {
    ssize_t got = ::read(fd, text.data() + done, size - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    done += static_cast<size_t>(got);
  }
  return true;
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    text.remove_prefix(static_cast<size_t>(put));
  }
  return true;
}

void cannotRead(const std::string& path, std::string_view reason) {
  info("[RECORD]", path + ":", "cannot read:", reason);
}

}  // namespace

RecordKeeper::~RecordKeeper() {
  if (indexFolder_ >= 0) (void)::close(indexFolder_);
}

void RecordKeeper::read() {
  readRecord(AT_FDCWD, "instance.json", "./instance.json", RecordFormat::atLauncherInstance);
  readRecord(AT_FDCWD, "minecraftinstance.json", "./minecraftinstance.json",
             RecordFormat::curseForgeInstance);
  if (modsFolder_ < 0) return;
  // Opened through ./mods's own handle, as the jars are: the records of the folder listed.
  indexFolder_ = openat(modsFolder_, ".index", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (indexFolder_ < 0) {
    if (errno != ENOENT) cannotRead("./mods/.index", std::strerror(errno));
    return;
  }
  int listFd = fcntl(indexFolder_, F_DUPFD_CLOEXEC, 0);
  DIR* stream = listFd < 0 ? nullptr : fdopendir(listFd);
  if (stream == nullptr) {
    cannotRead("./mods/.index", std::strerror(errno));
    if (listFd >= 0) (void)::close(listFd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = readdir(stream)) {
    std::string_view name = entry->d_name;
    if (name.size() > indexSuffix.size() && name.ends_with(indexSuffix)) names.emplace_back(name);
  }
  closedir(stream);
  std::sort(names.begin(), names.end());
  for (std::string& name : names) {
    std::string path = "./mods/.index/" + name;
    readRecord(indexFolder_, std::move(name), std::move(path), RecordFormat::prismIndex);
  }
}

void RecordKeeper::readRecord(int folder, std::string name, std::string path, RecordFormat format) {
  // O_NOFOLLOW: a link is not a launcher's record, and rewriting it would put a file in its
  // place; O_NONBLOCK: whatever else stands there, opening it does not wait.
  FileDescriptor fd(
      openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.fd() < 0) {
    if (errno == ENOENT) return;
    cannotRead(path, errno == ELOOP ? "not a regular file" : std::strerror(errno));
    return;
  }
  struct statx info {};
  if (statx(fd.fd(), "", AT_EMPTY_PATH, identityMask | STATX_SIZE, &info) != 0) {
    cannotRead(path, std::strerror(errno));
    return;
  }
  if (!S_ISREG(info.stx_mode)) {
    cannotRead(path, "not a regular file");
    return;
  }
  const off_t size = static_cast<off_t>(info.stx_size);
  if (size > recordSizeLimit) {
    cannotRead(path,
               std::to_string(size) + " bytes (limit " + std::to_string(recordSizeLimit) + ")");
    return;
  }
  Record record;
  if (!readAll(fd.fd(), record.text, static_cast<size_t>(size))) {
    cannotRead(path, errno != 0 ? std::strerror(errno) : "the file got shorter");
    return;
  }
  auto [names, err] = findRecordNames(format, record.text);
  if (err) {
    cannotRead(path, err.text);
    return;
  }
  record.path = std::move(path);
  record.name = std::move(name);
  record.folder = folder;
  record.format = format;
  record.names = std::move(names);
  record.identity = folderEntryOf(info).identity;
  record.size = size;
  records_.push_back(std::move(record));
  index(records_.size() - 1);
}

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
    if (!write(record, text)) continue;
    auto [names, findErr] = findRecordNames(record.format, text);
    record.text = std::move(text);
    record.names = std::move(names);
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
    if (record.gone || record.format != RecordFormat::prismIndex) continue;
    if (writes_) {
      if (!unchanged(record)) {
        info("[RECORD]", record.path + ":", "changed during the run, left as it is");
        record.gone = true;
        continue;
      }
      if (unlinkat(record.folder, record.name.c_str(), 0) != 0) {
        info("[RECORD]", record.path + ":", "cannot remove:", std::strerror(errno));
        continue;
      }
    }
    record.gone = true;
    info("[RECORD]", record.path + ":", "removed");
  }
}

bool RecordKeeper::unchanged(const Record& record) const {
  struct statx info {};
  return statx(record.folder, record.name.c_str(), AT_SYMLINK_NOFOLLOW, identityMask | STATX_SIZE,
               &info) == 0 &&
         S_ISREG(info.stx_mode) && folderEntryOf(info).identity == record.identity &&
         static_cast<off_t>(info.stx_size) == record.size;
}

bool RecordKeeper::write(Record& record, const std::string& text) {
  if (!writes_) return true;
  auto changed = [&] {
    info("[RECORD]", record.path + ":", "changed during the run, left as it is");
    record.gone = true;
    return false;
  };
  if (!unchanged(record)) return changed();
  // The new text goes to a file of its own beside the record, then takes the record's name in
  // one step: a run killed meanwhile leaves the record whole. Its name ends neither in .jar
  // (NeoForge loads every *.jar of mods/, dot-files too) nor in .pw.toml (Prism reads those).
  const std::string temporary = ".modtidy-" + std::to_string(getpid()) + "-" + record.name + ".tmp";
  struct stat mode {};
  if (fstatat(record.folder, record.name.c_str(), &mode, AT_SYMLINK_NOFOLLOW) != 0) {
    return changed();
  }
  auto failed = [&](int errnum) {
    (void)unlinkat(record.folder, temporary.c_str(), 0);
    info("[RECORD]", record.path + ":", "cannot write:", std::strerror(errnum));
    return false;
  };
  struct statx written {};
  {
    FileDescriptor fd(openat(record.folder, temporary.c_str(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                             mode.st_mode & 07777));
    if (fd.fd() < 0) return failed(errno);
    // Flushed before the rename, so that a crash cannot leave an empty record in its place.
    if (!writeAll(fd.fd(), text) || fdatasync(fd.fd()) != 0 ||
        statx(fd.fd(), "", AT_EMPTY_PATH, identityMask | STATX_SIZE, &written) != 0) {
      return failed(errno);
    }
  }
  if (!unchanged(record)) {
    (void)unlinkat(record.folder, temporary.c_str(), 0);
    return changed();
  }
  if (renameat(record.folder, temporary.c_str(), record.folder, record.name.c_str()) != 0) {
    return failed(errno);
  }
  record.identity = folderEntryOf(written).identity;
  record.size = static_cast<off_t>(written.stx_size);
  return true;
}
