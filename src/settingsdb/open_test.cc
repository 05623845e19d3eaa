/*
 * Checks how the settings folder is found, opened, locked and recovered. The OpenedStore tests run
 * on an in-memory file system, where they can plant half-finished files and hold the lock as
 * another process. The NewSettingsDB tests work on the real disk, with HOME or USERNAME pointed
 * elsewhere, and look at what is printed and at the current directory. The SettingsFolder test
 * gives its own Windows lookups, so it runs on any system.
 */
#include "settingsdb/open.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "json/json.h"
#include "memory_fs.h"
#include "opsys/opsys.h"
#include "test_support.h"
#include "util/env.h"
#include "util/file_system.h"
#include "util/paths.h"
#include "util/platform.h"

namespace {

// The kept versions of a name's set, newest first.
util::Result<std::vector<settingsdb::HistoryEntry>> Versions(settingsdb::SettingsDB& db, std::string_view name) {
  RAVO_TRY_ASSIGN(settingsdb::SetHistory history, db.History(name));
  return std::move(history.versions);
}

using keybindings::KeyBindings;
using testing_support::BindingsRecord;
using testing_support::ListDir;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// The store of a folder opened as the program opens it, its lock held.
class OpenedStore : public ::testing::Test {
 protected:
  // The callback keeps `this` and appends to lost_, so a store must not outlive the fixture.
  // EXPECT is used because ASSERT needs a function that returns void; a failed open therefore
  // gives null, which the caller has to check.
  std::shared_ptr<settingsdb::SettingsDB> Open() {
    auto opened = settingsdb::OpenSettingsDB(kFolder, files_, [this](const std::string& why) { lost_.push_back(why); });
    EXPECT_TRUE(opened) << opened.error().text;
    return opened ? opened->store : nullptr;
  }
  // Writes straight to the file system, past the store and its lock, to plant what a killed
  // process would have left.
  std::string Put(const std::string& name, const std::string& content) {
    files_.Put(kFolder + "/" + name, content);
    return kFolder + "/" + name;
  }

  const std::string kFolder = testing_support::kMemoryFolder;
  testing_support::MemoryFileSystem files_;
  std::vector<std::string> lost_;
};

// The pending record holds both the old and the new content, so the set's file shows whether the
// change took place. Where the file equals the new content the version is kept; where it still
// holds the old content the pending record is dropped.
TEST_F(OpenedStore, AChangeCutShortIsEndedAtTheNextStart) {
  // A Ravo killed in the middle of changes: a version kept as pending, and
  // the set's file changed (Ahri) or not yet (Zed); the temporary files of
  // writes cut short in every folder Ravo keeps.
  auto first = Open();
  // These stores give each name its version 1, which is why the pending files planted below are
  // numbered 2.
  ASSERT_TRUE(first->PutKeyBindings("Ahri", BindingsRecord("[1]")));
  ASSERT_TRUE(first->PutKeyBindings("Zed", BindingsRecord("[z]")));
  // Lets go of the lock; otherwise the second Open would find the folder held and return no store.
  first.reset();
  const std::string ahri = kFolder + "/ravo/versions/ahri.json";
  const std::string zed = kFolder + "/ravo/versions/zed.json";
  // Encoded twice because the content is kept as a JSON string: the first pass gives the set's
  // JSON text, the second quotes and escapes that text.
  auto pending = [](const std::string& old, const std::string& now) {
    return R"({"storedAt":"2026-12-15 14:00","storedBy":"stored at the console","replacedAt":"2026-12-15 14:05",)"
           R"("replacedBy":"stored after a game","existed":true,"content":)" +
           *json::Encode(*json::Encode(BindingsRecord(old))) + R"(,"newExists":true,"newContent":)" +
           *json::Encode(*json::Encode(BindingsRecord(now))) +
           R"(,"newStoredAt":"2026-12-15 14:05","newStoredBy":"stored after a game"})";
  };
  Put("ravo/versions/ahri.json/0000000002.pending.json", pending("[1]", "[2]"));
  // Ahri's file already holds "[2]", the pending record's new content, so this change counts as
  // done. Zed's file is left at "[z]", which differs from "[never]".
  Put("ahri.json", *json::Encode(BindingsRecord("[2]")));
  Put("ravo/versions/zed.json/0000000002.pending.json", pending("[z]", "[never]"));
  // One leftover for each kind of folder that is cleaned: the settings folder, "ravo", and a
  // name's folder under "ravo/versions".
  for (const char* leftover : {"ahri.json.0123456789abcdef.tmp", "ravo/champions.json.0123456789abcdef.tmp",
                               "ravo/versions/ahri.json/0000000003.json.0123456789abcdef.tmp"}) {
    Put(leftover, "{}");
  }
  testing::internal::CaptureStderr();
  auto store = Open();
  testing::internal::GetCapturedStderr();
  auto ahriHistory = Versions(*store, "Ahri");
  ASSERT_TRUE(ahriHistory);
  // Two entries: the one from the first store, and the pending one, now finished. The newest comes
  // first and holds "[1]", the content that "[2]" replaced.
  ASSERT_EQ(ahriHistory->size(), 2u);
  EXPECT_EQ((*ahriHistory)[0].version.content, *json::Encode(BindingsRecord("[1]")));
  EXPECT_EQ((*ahriHistory)[0].version.replacedBy, "stored after a game");
  auto zedHistory = Versions(*store, "Zed");
  ASSERT_TRUE(zedHistory);
  ASSERT_EQ(zedHistory->size(), 1u);  // only the first store: the change never happened
  // The exact listings show that the temporary files are gone. Ahri's pending file has become
  // 0000000002.json, while Zed's has vanished without leaving a version.
  EXPECT_EQ(files_.Names(kFolder), "ahri.json ravo ravo.lock zed.json");
  EXPECT_EQ(files_.Names(kFolder + "/ravo"), "versions");
  EXPECT_EQ(files_.Names(ahri), "0000000001.json 0000000002.json current.json");
  EXPECT_EQ(files_.Names(zed), "0000000001.json current.json");
  // The undo that follows does what history says.
  auto undone = store->Undo("Ahri");
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(files_.Get(kFolder + "/ahri.json"), *json::Encode(BindingsRecord("[1]")));
}

// Goes through three states in order: folder gone, lock file gone, lock file taken by another
// process. The first two are repaired and do not count as a loss; the third is final for this
// store.
TEST_F(OpenedStore, TheLockIsKeptOrTheStoreStopsWriting) {
  auto store = Open();
  ASSERT_TRUE(store);
  const std::string lock = kFolder + "/ravo.lock";
  // The folder removed and made again: its lock comes first.
  files_.RemoveAll(kFolder);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(store->KeepLock());
  testing::internal::GetCapturedStderr();
  // Only the lock file is back: making the folder again does not bring back sets or Ravo's own
  // subfolders.
  EXPECT_EQ(files_.Names(kFolder), "ravo.lock");
  // The lock file removed: taken again before the change.
  files_.RemoveAll(lock);
  testing::internal::CaptureStderr();
  // An ordinary store is enough to notice the missing lock file and take the lock again; the
  // caller does nothing special.
  ASSERT_TRUE(store->PutKeyBindings("Zed", BindingsRecord("[a1]")));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the lock file " + util::ShownPath(lock) + " was gone, so this Ravo took it again"),
            std::string::npos)
      << log;
  EXPECT_TRUE(lost_.empty());

  // Another Ravo took a new lock file while this one's was gone: this one
  // writes nothing more, and says why once.
  files_.RemoveAll(lock);
  // The path now holds a file with another identity, locked by process 4242. The store's next
  // change sees the difference, tries to take the lock and is refused.
  files_.LockAs(lock, "4242");
  auto put = store->PutKeyBindings("Zed", BindingsRecord("[b1]"));
  ASSERT_FALSE(put);
  const std::string why = "Another Ravo (process 4242) now holds the settings folder " + util::ShownPath(kFolder) +
                          ", so this one writes nothing more to it and closes.";
  EXPECT_EQ(put.error().text, "unable to store Zed's set: " + why);
  EXPECT_EQ(lost_, std::vector<std::string>{why});
  // Even with the lock free again, the store must not resume, since the other process may have
  // changed the folder meanwhile. Delete and a write of Ravo's own file both fail.
  files_.ReleaseAs("4242");
  EXPECT_FALSE(store->Delete("Zed"));
  EXPECT_FALSE(store->Own().Put("champions.json", "{}"));
  // Three changes were refused, but the callback ran once, at the first. The set on disk is still
  // "[a1]", the last one written under the lock.
  EXPECT_EQ(lost_.size(), 1u);
  EXPECT_EQ(files_.Get(kFolder + "/zed.json"), *json::Encode(BindingsRecord("[a1]")));
}

// Being second is not an error: the result is good, with a null store and the holder's id. The
// temporary file has to survive, as it could be the holder's write in progress, and no "ravo"
// folder may appear.
TEST_F(OpenedStore, ASecondRavoTouchesNothing) {
  files_.LockAs(kFolder + "/ravo.lock", "4242");
  Put("ahri.json.0123456789abcdef.tmp", "{}");
  auto opened = settingsdb::OpenSettingsDB(kFolder, files_, {});
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->store, nullptr);
  EXPECT_EQ(opened->otherRavo, "4242");
  EXPECT_EQ(files_.Names(kFolder), "ahri.json.0123456789abcdef.tmp ravo.lock");
}

TEST(NewSettingsDB, CreatesTheFolderPrintsItAndMovesIntoIt) {
  if (opsys::Current().IsWindows()) GTEST_SKIP() << "the folder comes from USERNAME there";
  TempDir home;
  // NewSettingsDB moves the whole process into the new folder. Being declared after `home`, this
  // guard is destroyed before the temporary folder is.
  testing_support::ScopedChdir keep(home.path());
  testing_support::ScopedEnv env("HOME", home.path().c_str());
  testing::internal::CaptureStdout();
  auto db = settingsdb::NewSettingsDB(opsys::Current(), {});
  std::string out = testing::internal::GetCapturedStdout();
  ASSERT_TRUE(db) << db.error().text;
  ASSERT_TRUE(db->store);
  std::string folder = home.path() + "/Documents/RavoData";
  EXPECT_EQ(out, "Your sets are kept in " + folder + "\n");
  EXPECT_EQ(db->store->path(), folder);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(folder));
  // The mask leaves the permission bits alone, to be compared with directoryPerms, 0755.
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all,
            std::filesystem::perms(0755));
}

// Each case fails at a later or earlier step of opening, and in none of them may the "Your sets
// are kept in" line appear, because it is printed only once a store is open.
TEST(NewSettingsDB, FailuresAndWhatIsPrintedBeforeThem) {
  if (opsys::Current().IsWindows()) GTEST_SKIP() << "the folder comes from USERNAME there";
  TempDir home;
  testing_support::ScopedChdir keep(home.path());
  testing_support::ScopedEnv env("HOME", home.path().c_str());
  std::string folder = home.path() + "/Documents/RavoData";

  // The path exists but is a file: its lock cannot be taken, and nothing is
  // written.
  std::filesystem::create_directories(home.path() + "/Documents");
  // Stat finds a file, not a missing path, so no folder is made, and the failure comes from
  // looking for "ravo.lock" below a file.
  WriteFileOrDie(folder, "");
  testing::internal::CaptureStdout();
  auto db = settingsdb::NewSettingsDB(opsys::Current(), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "stat " + folder + "/ravo.lock: Not a directory");

  // The status query fails for another reason than a missing path: nothing
  // is created.
  std::filesystem::remove_all(home.path() + "/Documents");
  // Now the parent is a file, so the first Stat itself fails. OpenFolder makes nothing in that
  // case, and the message again comes from the lock file.
  WriteFileOrDie(home.path() + "/Documents", "");
  testing::internal::CaptureStdout();
  db = settingsdb::NewSettingsDB(opsys::Current(), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "stat " + folder + "/ravo.lock: Not a directory");

  // Creating the folder fails: nothing is written.
  testing_support::ScopedEnv nowhere("HOME", "/proc/ravo-no-home");
  testing::internal::CaptureStdout();
  db = settingsdb::NewSettingsDB(opsys::Current(), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text,
            "unable to build settings db. Path not valid: mkdir /proc/ravo-no-home: No such file or directory");

  // An unknown system is refused by SettingsFolder, before HOME is read or the disk is touched.
  opsys::OpSys none{opsys::opSysEnum::none, "plan9"};
  db = settingsdb::NewSettingsDB(none, {});
  ASSERT_FALSE(db);
  EXPECT_EQ(db.error().text, "unrecognized OS: plan9");
}

// All three opens happen in one process, so the lock has to refuse a second holder even there. The
// holder's id reported to the second open is then this process's own.
TEST(NewSettingsDB, OneRavoPerFolder) {
  if (opsys::Current().IsWindows()) GTEST_SKIP() << "the folder comes from USERNAME there";
  TempDir home;
  testing_support::ScopedChdir keep(home.path());
  testing_support::ScopedEnv env("HOME", home.path().c_str());
  std::string folder = home.path() + "/Documents/RavoData";
  testing::internal::CaptureStdout();
  auto first = settingsdb::NewSettingsDB(opsys::Current(), {});
  ASSERT_TRUE(first && first->store);
  // A write of the first in progress, which the second must leave alone.
  WriteFileOrDie(folder + "/ahri.json.0123456789abcdef.tmp", "{}");
  auto second = settingsdb::NewSettingsDB(opsys::Current(), {});
  // One line, although two opens were captured: the second got no store and so printed nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Your sets are kept in " + folder + "\n");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(second->store, nullptr);
  EXPECT_EQ(second->folder, folder);
  EXPECT_EQ(second->otherRavo, std::to_string(util::CurrentProcessId()));
  EXPECT_EQ(ListDir(folder), "ahri.json.0123456789abcdef.tmp ravo.lock");

  // The lock goes with its holder.
  first->store.reset();
  testing::internal::CaptureStdout();
  auto third = settingsdb::NewSettingsDB(opsys::Current(), {});
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(third && third->store);
  EXPECT_EQ(ListDir(folder), "ravo.lock");
}

// Removes the folder under an open store and expects the next change to bring it back at the same
// absolute path, whatever the current directory is by then.
TEST(NewSettingsDB, AFolderRemovedWhileRavoRunsIsMadeAgain) {
  if (opsys::Current().IsWindows()) GTEST_SKIP() << "the folder comes from USERNAME there";
  TempDir home;
  TempDir elsewhere;
  testing_support::ScopedChdir keep(home.path());
  testing_support::ScopedEnv env("HOME", home.path().c_str());
  std::string folder = home.path() + "/Documents/RavoData";
  testing::internal::CaptureStdout();
  auto opened = settingsdb::NewSettingsDB(opsys::Current(), {});
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(opened && opened->store);
  // Nothing depends on the current directory.
  testing_support::ScopedChdir away(elsewhere.path());
  std::filesystem::remove_all(folder);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(opened->store->PutKeyBindings("Zed", BindingsRecord("[z]")));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("the settings folder " + util::ShownPath(folder) + " was gone, so it was made again"),
            std::string::npos)
      << log;
  EXPECT_EQ(ReadFileOrDie(folder + "/zed.json"), *json::Encode(BindingsRecord("[z]")));
  // Stored as "Zed" and read as "zed": both lead to zed.json.
  auto read = opened->store->GetKeyBindings("zed");
  ASSERT_TRUE(read && *read);
  EXPECT_EQ(**read, BindingsRecord("[z]"));
  // A relative path anywhere in the write would have left a file here.
  EXPECT_EQ(ListDir(elsewhere.path()), "");

  // Errors name the file with its folder.
  WriteFileOrDie(folder + "/ahri.json", "{damaged");
  auto damaged = opened->store->GetKeyBindings("Ahri");
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text, "unable parse data file into champion key bindings: " + folder +
                                      "/ahri.json: invalid character 'd' looking for beginning of object key string");
}

// The known folder is asked only when "C:/Users/<USERNAME>/Documents" does not exist. When neither
// can be had, the usual path is still returned, not an error.
TEST(SettingsFolder, WindowsKeepsTheUsualPathWhileItsDocumentsFolderExists) {
  opsys::OpSys windows{opsys::opSysEnum::windows, "windows"};
  struct Case {
    const char* user;
    std::vector<std::string> existing;
    bool known;  // whether the Documents known folder can be had
    std::string folder;
  };
  const Case cases[] = {
      {"ann", {"C:/Users/ann/Documents"}, true, "C:/Users/ann/Documents/RavoData"},
      // A renamed account, a profile on another drive, no USERNAME.
      {"ann", {}, true, "D:/Profiles/Anna/Documents/RavoData"},
      {"", {}, true, "D:/Profiles/Anna/Documents/RavoData"},
      {nullptr, {}, true, "D:/Profiles/Anna/Documents/RavoData"},
      {nullptr, {}, false, "C:/Users//Documents/RavoData"},
  };
  for (const Case& c : cases) {
    // A null user stands for no USERNAME at all, and "" for one set to nothing; both give
    // "C:/Users//Documents" as the first try.
    testing_support::ScopedEnv env("USERNAME", c.user);
    settingsdb::WindowsFolders folders{
        [&](const std::string& path) { return std::find(c.existing.begin(), c.existing.end(), path) != c.existing.end(); },
        [&]() -> util::Result<std::string> {
          if (!c.known) return util::Fail("no known folder");
          return std::string("D:/Profiles/Anna/Documents");
        }};
    auto folder = settingsdb::SettingsFolder(windows, folders);
    ASSERT_TRUE(folder);
    EXPECT_EQ(*folder, c.folder) << (c.user ? c.user : "(unset)");
  }
}

TEST(NewSettingsDB, WindowsFolderFromTheUserNameOrTheKnownFolder) {
  if (!opsys::Current().IsWindows()) GTEST_SKIP() << "the folder comes from the home folder here";
  TempDir keep;
  testing_support::ScopedChdir back(keep.path());
  auto known = util::KnownDocumentsFolder();
  ASSERT_TRUE(known) << known.error().text;
  EXPECT_EQ(util::Disk().Stat(*known, util::Links::kFollow)->kind, util::FileKind::kDirectory) << *known;
  EXPECT_EQ(known->find('\\'), std::string::npos) << *known;
  // The test writes where the program does: leave nothing behind there.
  std::string folder = *known + "/RavoData";
  // Noted before the first open, which creates the folder, so that the clean-up can tell what was
  // there before the test.
  bool hadFolder = std::filesystem::exists(folder);
  bool hadDefault = std::filesystem::exists(folder + "/default.json");
  // Runs from a destructor so that it also happens when an ASSERT returns early. It is declared
  // after `keep` and `folder`, which it uses by reference, and so is destroyed before them.
  struct CleanUp {
    std::function<void()> run;
    ~CleanUp() { run(); }
  } cleanUp{[&] {
    std::filesystem::current_path(keep.path());  // a process's own current folder cannot be removed
    std::filesystem::remove_all("C:/Users/ravo-test-user");
    if (!hadFolder) {
      std::filesystem::remove_all(folder);
    } else if (!hadDefault) {
      std::filesystem::remove(folder + "/default.json");
    }
  }};
  // No "C:/Users/<name>/Documents" for these names: the known folder serves.
  for (const char* user : {"ravo-test-user", static_cast<const char*>(nullptr)}) {
    testing_support::ScopedEnv env("USERNAME", user);
    testing::internal::CaptureStdout();
    // Declared inside the loop, so each round closes its store and frees the lock before the next
    // one opens the same folder.
    auto db = settingsdb::NewSettingsDB(opsys::Current(), {});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Your sets are kept in " + util::ShownPath(*known + "/RavoData") + "\n");
    ASSERT_TRUE(db) << db.error().text;
    ASSERT_TRUE(db->store);
    ASSERT_TRUE(db->store->PutKeyBindings(settingsdb::kDefault, BindingsRecord("[w]")));
    EXPECT_EQ(ReadFileOrDie(*known + "/RavoData/default.json"), *json::Encode(BindingsRecord("[w]")));
  }
  // The usual path, once its Documents folder exists.
  std::filesystem::create_directories("C:/Users/ravo-test-user/Documents");
  testing_support::ScopedEnv env("USERNAME", "ravo-test-user");
  testing::internal::CaptureStdout();
  // Declared after `cleanUp`, so the store is closed before the folder that holds its lock file is
  // removed.
  auto db = settingsdb::NewSettingsDB(opsys::Current(), {});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Your sets are kept in C:\\Users\\ravo-test-user\\Documents\\RavoData\n");
  ASSERT_TRUE(db) << db.error().text;
}

}  // namespace
