// record_files_test.cpp - a record written in place of the old one only while it is the file
// read, through a temporary file of its own, with the record's mode and owner; and the
// temporary files a stopped run left.
#include "records/record_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "os/system_folder.h"
#include "testing/test_util.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A scratch folder as a record folder: by its descriptor on Linux, by its path on Windows.
class RecordFiles : public testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    folder.path = dir.path();
#else
    folder.handle = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder.handle, 0);
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    (void)close(static_cast<int>(folder.handle));
#endif
  }

  RecordStamp readRecord(const std::string& name) {
    RecordRead read = readRecordFile(folder, name, 1 << 20);
    EXPECT_TRUE(read.problem.empty()) << read.problem;
    return read.stamp;
  }

  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(fsPath(dir.path()))) {
      found.push_back(nameOf(entry.path().filename()));
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  ScratchDir dir;
  RecordFolder folder;
};

// ATLauncher saves instance.json in place (a FileWriter): the same file, the same size, only
// its times tell. The launcher's text stays.
TEST_F(RecordFiles, SameSizeRewriteInPlaceIsAChange) {
  writeFile(dir / "instance.json", R"({"file":"a.jar"})");
  const RecordStamp stamp = readRecord("instance.json");
  // Past the coarse clock that stamps file times on systems without finer ones.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  {
    std::ofstream inPlace(fsPath(dir / "instance.json"),
                          std::ios::binary | std::ios::in | std::ios::out);
    inPlace << R"({"file":"b.jar"})";
  }
  EXPECT_FALSE(recordUnchanged(folder, "instance.json", stamp));
  const RecordWrite done = replaceRecordFile(folder, "instance.json", "{}", stamp);
  EXPECT_TRUE(done.changed);
  EXPECT_EQ(readFile(dir / "instance.json"), R"({"file":"b.jar"})");
  EXPECT_EQ(names(), std::vector<std::string>{"instance.json"});
}

// A record's stamp names its file as the folder's look names a jar: one identity, its birth time
// counted from one epoch, on every system.
TEST_F(RecordFiles, StampHoldsTheIdentityTheFolderGives) {
  writeFile(dir / "a.pw.toml", "filename = 'a.jar'\n");
  const RecordStamp stamp = readRecord("a.pw.toml");
  const FolderEntry entry = SystemFolder(dir.path()).look("a.pw.toml");
  ASSERT_EQ(entry.errnum, 0);
  EXPECT_EQ(stamp.identity, entry.identity);
  EXPECT_EQ(stamp.size, 19);
}

// A record is a regular file within the limit: a link is not followed, a FIFO not waited on.
TEST_F(RecordFiles, ReadTakesOnlyARegularFileWithinTheLimit) {
  writeFile(dir / "target.json", "{}");
  writeFile(dir / "large.json", std::string(2000, ' '));
  ASSERT_TRUE(makeFolder(dir / "folder.json"));
  const bool links = makeSymlink("target.json", dir / "link.json");
  const bool fifos = makeFifo(dir / "fifo.json");
  const struct {
    const char* name;
    bool made, absent;
    std::string problem;
  } cases[] = {
      {"target.json", true, false, ""},
      {"absent.json", true, true, ""},
      {"folder.json", true, false, "not a regular file"},
      {"link.json", links, false, "not a regular file"},
      {"fifo.json", fifos, false, "not a regular file"},
      {"large.json", true, false, "2000 bytes (limit 1000)"},
  };
  for (const auto& row : cases) {
    if (!row.made) continue;
    const RecordRead read = readRecordFile(folder, row.name, 1000);
    EXPECT_EQ(read.absent, row.absent) << row.name;
    EXPECT_EQ(read.problem, row.problem) << row.name;
  }
}

// What replaceRecordFile wrote is the file of the stamp it gives, the rename's own change
// included: the next write of the run goes through.
TEST_F(RecordFiles, WrittenStampIsTheNextWritesStamp) {
  writeFile(dir / "a.pw.toml", "filename = 'a.jar'\n");
  const RecordWrite first =
      replaceRecordFile(folder, "a.pw.toml", "filename = 'b.jar'\n", readRecord("a.pw.toml"));
  ASSERT_TRUE(first.problem.empty() && !first.changed) << first.problem;
  EXPECT_TRUE(recordUnchanged(folder, "a.pw.toml", first.written));
  const RecordWrite second =
      replaceRecordFile(folder, "a.pw.toml", "filename = 'c.jar'\n", first.written);
  EXPECT_TRUE(second.problem.empty() && !second.changed) << second.problem;
  EXPECT_EQ(readFile(dir / "a.pw.toml"), "filename = 'c.jar'\n");
}

// The temporary file's name is neither the record's nor the process's: a file another run left
// under the name of this process is not in the way and is not deleted, and a record's name of
// 240 bytes still leaves room for it.
TEST_F(RecordFiles, TemporaryNameTakesNothingOfTheRecordOrTheProcess) {
#ifdef _WIN32
  const std::string pid = std::to_string(GetCurrentProcessId());
#else
  const std::string pid = std::to_string(getpid());
#endif
  const std::string longName = std::string(240 - 8, 'x') + ".pw.toml";
  for (const std::string& name : {longName, std::string("instance.json")}) {
    SCOPED_TRACE(name.size());
    const std::string other = ".modtidy-" + pid + "-" + name + ".tmp";
    if (name.size() < 200) writeFile(dir / other, "another run's");
    writeFile(dir / name, "filename = 'a.jar'\n");
    const RecordWrite done =
        replaceRecordFile(folder, name, "filename = 'b.jar'\n", readRecord(name));
    EXPECT_TRUE(done.problem.empty() && !done.changed) << done.problem;
    EXPECT_EQ(readFile(dir / name), "filename = 'b.jar'\n");
    if (name.size() < 200) {
      EXPECT_EQ(readFile(dir / other), "another run's");
    }
  }
  EXPECT_EQ(names().size(), 3u);
}

TEST(RecordTemporaryName, IsShortRandomAndTakenBackByItsTest) {
  EXPECT_EQ(recordTemporaryName(0x0123456789abcdefu), ".modtidy-0123456789abcdef.tmp");
  const struct {
    const char* name;
    bool taken;
  } cases[] = {
      {".modtidy-0123456789abcdef.tmp", true},
      {".modtidy-32-instance.json.tmp", true},  // what earlier versions gave
      {".modtidy-4711-minecraftinstance.json.tmp", true},
      {".modtidy-32-sodium.pw.toml.tmp", true},
      {".modtidy-0123456789ABCDEF.tmp", false},
      {".modtidy-0123456789abcde.tmp", false},
      {".modtidy-0123456789abcdef0.tmp", false},
      {".modtidy-0123456789abcdef.jar", false},
      {"modtidy-0123456789abcdef.tmp", false},
      {".modtidy--instance.json.tmp", false},
      {".modtidy-32instance.json.tmp", false},
      {".modtidy-32-.pw.toml.tmp", false},
      {".modtidy-32-options.txt.tmp", false},
      {".modtidy-3a-instance.json.tmp", false},
  };
  for (const auto& row : cases) EXPECT_EQ(isRecordTemporaryName(row.name), row.taken) << row.name;
}

// Only regular files of those names go; the preview finds the same and deletes none.
TEST_F(RecordFiles, LeftoverTemporariesAreRegularFilesOfTheirNames) {
  const std::string left = ".modtidy-00000000000000ff.tmp", old = ".modtidy-32-instance.json.tmp";
  writeFile(dir / left, "x");
  writeFile(dir / old, "x");
  writeFile(dir / ".modtidy-32-notes.txt.tmp", "mine");
  writeFile(dir / "target", "kept");
  ASSERT_TRUE(makeFolder(dir / ".modtidy-0000000000000001.tmp"));
  const bool links = makeSymlink("target", dir / ".modtidy-0000000000000002.tmp");
  const std::vector<std::string> before = names();

  auto namesOf = [](const std::vector<LeftoverTemporary>& found) {
    std::vector<std::string> out;
    for (const LeftoverTemporary& one : found) {
      EXPECT_EQ(one.problem, "");
      out.push_back(one.name);
    }
    return out;
  };
  const std::vector<std::string> expected{left, old};  // in byte order
  EXPECT_EQ(namesOf(clearLeftoverTemporaries(folder, false)), expected);
  EXPECT_EQ(names(), before);
  EXPECT_EQ(namesOf(clearLeftoverTemporaries(folder, true)), expected);
  std::vector<std::string> after = before;
  std::erase(after, left);
  std::erase(after, old);
  EXPECT_EQ(names(), after);
  if (links) {
    EXPECT_EQ(readFile(dir / "target"), "kept");
  }
}

#ifndef _WIN32
// sysfs gives each file the size of a page and fewer bytes: a record that holds fewer bytes than
// its size says got shorter since it was looked at, whatever errno an earlier call left (the
// working folder's absent instance.json leaves ENOENT).
TEST(RecordFile, ShorterThanItsSizeGotShorter) {
  const char* candidates[] = {"/sys/kernel/uevent_seqnum", "/sys/devices/system/cpu/online"};
  for (const std::string path : candidates) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || info.st_size <= 16) continue;
    const size_t slash = path.rfind('/');
    RecordFolder folder{open(path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC),
                        {}};
    ASSERT_GE(folder.handle, 0);
    EXPECT_TRUE(readRecordFile(folder, "absent.json", 1 << 20).absent);
    const RecordRead read = readRecordFile(folder, path.substr(slash + 1), 1 << 20);
    (void)close(static_cast<int>(folder.handle));
    EXPECT_EQ(read.problem, "the file got shorter");
    return;
  }
  GTEST_SKIP() << "no sysfs file here whose size is a page";
}

// The new file is made through the umask, and by whoever runs the tool: it takes the record's
// mode exactly, and as root its owner and group.
TEST_F(RecordFiles, NewFileKeepsTheRecordsModeAndOwner) {
  writeFile(dir / "instance.json", "{}");
  ASSERT_EQ(chmod((dir / "instance.json").c_str(), 0664), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown((dir / "instance.json").c_str(), 1234, 5678), 0);
  }
  const mode_t mask = umask(077);
  const RecordWrite done =
      replaceRecordFile(folder, "instance.json", "{ }", readRecord("instance.json"));
  umask(mask);
  ASSERT_TRUE(done.problem.empty() && !done.changed) << done.problem;
  struct stat info {};
  ASSERT_EQ(stat((dir / "instance.json").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0664u);
  if (root) {
    EXPECT_EQ(info.st_uid, 1234u);
    EXPECT_EQ(info.st_gid, 5678u);
  }
  EXPECT_EQ(readFile(dir / "instance.json"), "{ }");
}
#endif

}  // namespace
