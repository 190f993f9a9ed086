// record_keeper_test.cpp - the records follow their jars on a store in memory: the rule of a
// replaced jar's name, a disabled jar's record, a record that changes or cannot be written
// during the run, the writes queued off the run's thread, and the preview that writes nothing.
#include "run/record_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "testing/memory_record_store.h"
#include "testing/test_util.h"

namespace {

using Folder = RecordStore::Folder;
using Call = MemoryRecordStore::Call;
using Lines = std::vector<std::string>;
using Files = std::map<std::string, std::string>;

std::string prism(const std::string& jar) {
  return "# by hand\nfilename = '" + jar + "'\nname = 'M'\n\n[download]\nhash = 'ab'\n";
}

std::string curseForge(const std::string& a, const std::string& b) {
  return R"({"installedAddons": [{"fileNameOnDisk": ")" + a + R"("}, {"fileNameOnDisk": ")" + b +
         R"("}]})";
}

std::string indexPath(const std::string& name) { return "./mods/.index/" + name; }

// Every file of the store, "./NAME" and "./mods/.index/NAME": a temporary file left shows.
Files filesOf(const MemoryRecordStore& store) {
  Files files;
  for (Folder folder : {Folder::working, Folder::index}) {
    for (const std::string& name : store.names(folder)) {
      files[(folder == Folder::index ? indexPath(name) : "./" + name)] = *store.text(folder, name);
    }
  }
  return files;
}

// Reads the records of `store`, runs `steps` on them and ends the pass, as the run (`writes`) or
// its preview; returns the lines written, without their stamps.
Lines keep(MemoryRecordStore& store, bool writes,
           const std::function<void(RecordKeeper&, MemoryRecordStore&)>& steps) {
  const std::string log = captureStderr([&] {
    RecordKeeper keeper(writes, store);
    keeper.read();
    steps(keeper, store);
    keeper.passDone();
  });
  Lines lines;
  for (const LogLine& line : splitLog(log)) lines.push_back(line.message);
  return lines;
}

void putPrism(MemoryRecordStore& store, const std::map<std::string, std::string>& jarOfRecord) {
  for (const auto& [record, jar] : jarOfRecord) store.put(Folder::index, record, prism(jar));
}

struct FollowCase {
  const char* what;
  std::map<std::string, std::string> prismRecords;  // record -> the jar it names
  std::string curseForgeRecord;                     // minecraftinstance.json, when any
  std::function<void(RecordKeeper&, MemoryRecordStore&)> steps;
  Lines lines;
  Files after;  // the files that differ from before, "" for one that went
};

// The run and its preview take the same decisions and write the same lines; the preview
// changes nothing in the store, and calls nothing that would.
TEST(RecordKeeper, RecordsFollowTheirJarsAndThePreviewWritesNothing) {
  const std::vector<FollowCase> cases = {
      {"a rename",
       {{"a.pw.toml", "a.jar"}, {"b.pw.toml", "b.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) { k.renamed("a.jar", "M-1.jar", false); },
       {"[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar"},
       {{indexPath("a.pw.toml"), prism("M-1.jar")}}},
      // The jar at NEW was replaced by the same bytes or mod: the record that named NEW is the
      // jar's, and the second record goes.
      {"a replaced jar whose new name has its record",
       {{"a.pw.toml", "a.jar"}, {"m.pw.toml", "M-1.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) { k.renamed("a.jar", "M-1.jar", true); },
       {"[RECORD] ./mods/.index/a.pw.toml: removed"},
       {{indexPath("a.pw.toml"), ""}}},
      {"a replaced jar whose new name has no record",
       {{"a.pw.toml", "a.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) { k.renamed("a.jar", "M-1.jar", true); },
       {"[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar"},
       {{indexPath("a.pw.toml"), prism("M-1.jar")}}},
      // Prism names a disabled jar without ".disabled"; the CurseForge app as it is on disk.
      {"a disabled jar",
       {{"a.pw.toml", "a.jar"}},
       curseForge("a.jar.disabled", "b.jar"),
       [](RecordKeeper& k, MemoryRecordStore&) {
         k.renamed("a.jar.disabled", "M-1.jar.disabled", false);
       },
       {"[RECORD] ./minecraftinstance.json: a.jar.disabled >> M-1.jar.disabled",
        "[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar"},
       {{indexPath("a.pw.toml"), prism("M-1.jar")},
        {"./minecraftinstance.json", curseForge("M-1.jar.disabled", "b.jar")}}},
      {"a disabled jar beside its enabled form, whose record that is",
       {{"a.pw.toml", "a.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) {
         k.renamed("a.jar.disabled", "M-1.jar.disabled", false, true);
       },
       {},
       {}},
      // The removal pass deletes the record its rename wrote: checked against the stamp of the
      // file the queued write put there.
      {"a jar renamed, then deleted in the removal pass",
       {{"a.pw.toml", "a.jar"}, {"b.pw.toml", "b.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) {
         k.renamed("a.jar", "M-1.jar", false);
         k.passDone();
         k.removed("M-1.jar");
       },
       {"[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar",
        "[RECORD] ./mods/.index/a.pw.toml: removed"},
       {{indexPath("a.pw.toml"), ""}}},
      {"a record deleted while its write may still be queued",
       {{"a.pw.toml", "a.jar"}},
       "",
       [](RecordKeeper& k, MemoryRecordStore&) {
         k.renamed("a.jar", "M-1.jar", false);
         k.removed("M-1.jar");
       },
       {"[RECORD] ./mods/.index/a.pw.toml: a.jar >> M-1.jar",
        "[RECORD] ./mods/.index/a.pw.toml: removed"},
       {{indexPath("a.pw.toml"), ""}}},
      // A JSON record is written at the end of the pass, once, with every rename.
      {"a JSON record renamed twice, then a jar it names deleted",
       {},
       curseForge("a.jar", "b.jar"),
       [](RecordKeeper& k, MemoryRecordStore&) {
         k.renamed("a.jar", "A-1.jar", false);
         k.renamed("b.jar", "B-1.jar", false);
         k.passDone();
         k.removed("A-1.jar");
       },
       {"[RECORD] ./minecraftinstance.json: a.jar >> A-1.jar",
        "[RECORD] ./minecraftinstance.json: b.jar >> B-1.jar"},
       {{"./minecraftinstance.json", curseForge("A-1.jar", "B-1.jar")}}},
  };
  for (const FollowCase& c : cases) {
    SCOPED_TRACE(c.what);
    auto fill = [&](MemoryRecordStore& store) {
      putPrism(store, c.prismRecords);
      if (!c.curseForgeRecord.empty()) {
        store.put(Folder::working, "minecraftinstance.json", c.curseForgeRecord);
      }
    };
    MemoryRecordStore previewed;
    fill(previewed);
    const Files before = filesOf(previewed);
    EXPECT_EQ(keep(previewed, false, c.steps), c.lines);
    EXPECT_EQ(filesOf(previewed), before);
    for (Call call : {Call::stage, Call::commit, Call::remove}) {
      EXPECT_EQ(previewed.count(call), 0) << static_cast<int>(call);
    }

    MemoryRecordStore run;
    fill(run);
    EXPECT_EQ(keep(run, true, c.steps), c.lines);
    Files expected = before;
    for (const auto& [path, text] : c.after) {
      if (text.empty()) {
        expected.erase(path);
      } else {
        expected[path] = text;
      }
    }
    EXPECT_EQ(filesOf(run), expected);
  }
}

struct StepCase {
  const char* what;
  // Set up once the records are read, before the jars' steps.
  std::function<void(MemoryRecordStore&)> meanwhile;
  Lines lines;         // in the order they are written, but for `late`
  std::string late;    // a line that follows a.pw.toml's ">>" line wherever the queue has it
  std::string aAfter;  // what a.pw.toml holds at the end
};

// Another program rewrites a.pw.toml at each moment of its change, or a step of the change
// fails: the record is left as that program or the disk left it, with its line, no temporary
// file stays, and b.pw.toml is still followed. A failure seen on the writer thread has its line
// after the ones already written.
TEST(RecordKeeper, RecordThatChangesOrCannotBeWrittenIsLeftAsItIs) {
  const std::string other = prism("other.jar");
  auto rewriteBefore = [&](Call call) {
    return [&, call](MemoryRecordStore& store) {
      store.before(call, "a.pw.toml",
                   [&store, &other] { store.rewrite(Folder::index, "a.pw.toml", other); });
    };
  };
  auto failing = [](Call call, std::string problem) {
    return [call, problem](MemoryRecordStore& store) { store.fail(call, "a.pw.toml", problem); };
  };
  const std::string renamedA = "[RECORD] ./mods/.index/a.pw.toml: a.jar >> A-1.jar";
  const std::string renamedB = "[RECORD] ./mods/.index/b.pw.toml: b.jar >> B-1.jar";
  const std::string changed =
      "[RECORD] ./mods/.index/a.pw.toml: changed during the run, left as it is";
  const std::vector<StepCase> cases = {
      {"rewritten before it is read again",
       rewriteBefore(Call::read),
       {changed, renamedB},
       "",
       other},
      {"rewritten before its new text is staged",
       rewriteBefore(Call::stage),
       {changed, renamedB},
       "",
       other},
      {"rewritten before its new text takes its name",
       rewriteBefore(Call::commit),
       {renamedA, renamedB},
       changed,
       other},
      {"its reading again fails",
       failing(Call::read, "Permission denied"),
       {"[RECORD] ./mods/.index/a.pw.toml: cannot write: Permission denied", renamedB},
       "",
       prism("a.jar")},
      {"its temporary file cannot be written",
       failing(Call::stage, "No space left on device"),
       {"[RECORD] ./mods/.index/a.pw.toml: cannot write: No space left on device", renamedB},
       "",
       prism("a.jar")},
      {"its flush or rename fails",
       failing(Call::commit, "Input/output error"),
       {renamedA, renamedB},
       "[RECORD] ./mods/.index/a.pw.toml: cannot write: Input/output error",
       prism("a.jar")},
  };
  for (const StepCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryRecordStore store;
    putPrism(store, {{"a.pw.toml", "a.jar"}, {"b.pw.toml", "b.jar"}});
    Lines lines = keep(store, true, [&](RecordKeeper& k, MemoryRecordStore& s) {
      c.meanwhile(s);
      k.renamed("a.jar", "A-1.jar", false);
      k.keepUp();
      k.renamed("b.jar", "B-1.jar", false);
      k.keepUp();
    });
    if (!c.late.empty()) {
      auto late = std::find(lines.begin(), lines.end(), c.late);
      ASSERT_NE(late, lines.end()) << testing::PrintToString(lines);
      EXPECT_GT(late - lines.begin(),
                std::find(lines.begin(), lines.end(), renamedA) - lines.begin());
      lines.erase(late);
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(filesOf(store), (Files{{indexPath("a.pw.toml"), c.aAfter},
                                     {indexPath("b.pw.toml"), prism("B-1.jar")}}));
  }
}

// A JSON record whose write fails keeps its changes in memory, and its next write, after the
// next change, holds them all.
TEST(RecordKeeper, JsonRecordWriteThatFailsIsTriedAgainWhole) {
  MemoryRecordStore store;
  store.put(Folder::working, "minecraftinstance.json", curseForge("a.jar", "b.jar"));
  const Lines lines = keep(store, true, [](RecordKeeper& k, MemoryRecordStore& s) {
    s.fail(Call::commit, "minecraftinstance.json", "Input/output error");
    k.renamed("a.jar", "A-1.jar", false);
    k.passDone();
    EXPECT_EQ(*s.text(Folder::working, "minecraftinstance.json"), curseForge("a.jar", "b.jar"));
    s.mend();
    k.renamed("b.jar", "B-1.jar", false);
  });
  EXPECT_EQ(lines, (Lines{"[RECORD] ./minecraftinstance.json: a.jar >> A-1.jar",
                          "[RECORD] ./minecraftinstance.json: cannot write: Input/output error",
                          "[RECORD] ./minecraftinstance.json: b.jar >> B-1.jar"}));
  EXPECT_EQ(filesOf(store),
            (Files{{"./minecraftinstance.json", curseForge("A-1.jar", "B-1.jar")}}));
}

// passDone() returns only once every queued write is under its record's name: the run may end
// right after it. The first write waits until every jar's is queued, so that all are still to
// be done when the pass ends.
TEST(RecordKeeper, PassDoneWaitsForTheQueuedWrites) {
  MemoryRecordStore store;
  std::map<std::string, std::string> records;
  for (char c = 'a'; c <= 'h'; ++c) {
    records[std::string(1, c) + ".pw.toml"] = std::string(1, c) + ".jar";
  }
  putPrism(store, records);
  Files expected;
  for (const auto& [record, jar] : records) expected[indexPath(record)] = prism("M" + jar);
  std::promise<void> queued;
  std::shared_future<void> allQueued = queued.get_future().share();
  store.before(Call::commit, "a.pw.toml", [allQueued] { allQueued.wait(); });
  (void)captureStderr([&] {
    RecordKeeper keeper(true, store);
    keeper.read();
    for (const auto& [record, jar] : records) keeper.renamed(jar, "M" + jar, false);
    queued.set_value();
    keeper.passDone();
    EXPECT_EQ(filesOf(store), expected);
  });
}

// A killed run's temporary files are removed by the next, in both folders; the preview only
// names them.
TEST(RecordKeeper, TemporaryFilesAStoppedRunLeftAreRemoved) {
  for (bool writes : {false, true}) {
    SCOPED_TRACE(writes ? "run" : "preview");
    MemoryRecordStore store;
    store.put(Folder::working, ".modtidy-00000000000000aa.tmp", "{");
    store.put(Folder::index, ".modtidy-00000000000000bb.tmp", "file");
    store.put(Folder::index, ".modtidy-x.tmp", "not of that form");
    putPrism(store, {{"a.pw.toml", "a.jar"}});
    const Files before = filesOf(store);
    EXPECT_EQ(keep(store, writes, [](RecordKeeper&, MemoryRecordStore&) {}),
              (Lines{"[RECORD] ./.modtidy-00000000000000aa.tmp: removed a temporary file a "
                     "stopped run left",
                     "[RECORD] ./mods/.index/.modtidy-00000000000000bb.tmp: removed a temporary "
                     "file a stopped run left"}));
    Files expected = before;
    if (writes) {
      expected.erase("./.modtidy-00000000000000aa.tmp");
      expected.erase(indexPath(".modtidy-00000000000000bb.tmp"));
    }
    EXPECT_EQ(filesOf(store), expected);
  }
}

}  // namespace
