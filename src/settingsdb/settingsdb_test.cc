/*
 * Drives the settings store through its public calls and checks both what they return and what
 * they leave in the files. The fixture tests run over an in-memory file system, where a test can
 * change a file behind the store's back or make one operation on one path fail; the three on-disk
 * tests use real temporary folders for links, leftover files and concurrent writers. Sets carry
 * short marker keys such as [1] and [2], so a file or a kept version can be matched to the put
 * that wrote it. A put that changes a set keeps what it replaced as the newest version, so a first
 * put keeps a version saying that no set existed. Steps within a test build on each other, while
 * gtest gives each fixture test a fresh store.
 */
#include "settingsdb/settingsdb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "memory_fs.h"
#include "opsys/opsys.h"
#include "settingsdb/open.h"
#include "setfile/setfile.h"
#include "test_support.h"
#include "util/env.h"
#include "util/file_system.h"
#include "util/paths.h"
#include "util/platform.h"
#include "util/unicode.h"

namespace {

// The kept versions of a name's set, newest first.
util::Result<std::vector<settingsdb::HistoryEntry>> Versions(settingsdb::SettingsDB& db, std::string_view name) {
  RAVO_TRY_ASSIGN(settingsdb::SetHistory history, db.History(name));
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // vector would be copied.
  return std::move(history.versions);
}

using keybindings::KeyBindings;
using testing_support::BindingsRecord;
using testing_support::ListDir;
using testing_support::ListSettings;
using testing_support::ReadFileOrDie;
using testing_support::TempDir;
using testing_support::WriteFileOrDie;

// The store over files in memory.
class SettingsDBTest : public ::testing::Test {
 protected:
  // Members are built before this body runs, so db_ already exists when the folder is made. The
  // store's constructor therefore must not need the folder, while the calls made in the tests can
  // rely on it.
  SettingsDBTest() { EXPECT_TRUE(files_.MakeDirs(kFolder, settingsdb::directoryPerms)); }

  // The names of the folder's files and folders but Ravo's own.
  std::string Files() const { return testing_support::WithoutOwnFolder(files_.Names(kFolder)); }
  // A missing file reads as "(none)", so a comparison with an encoded set fails with a readable
  // message instead of reading an empty optional.
  std::string File(const std::string& name) const { return files_.Get(kFolder + "/" + name).value_or("(none)"); }
  // Writes straight to the file system, past db_, which makes it the way to play another program
  // changing a file: the store learns of it only when it next looks at the file.
  void Put(const std::string& name, const std::string& content) { files_.Put(kFolder + "/" + name, content); }

  // The order of these three matters: members are built in the order they are declared, and db_ is
  // given both kFolder and files_. Moving db_ up would hand it objects that are not built yet.
  const std::string kFolder = testing_support::kMemoryFolder;
  testing_support::MemoryFileSystem files_;
  settingsdb::SettingsDB db_{kFolder, files_};
};

// Stores and reads under different spellings, "Kai'Sa" and "KAI'SA", so the read succeeds only if
// both calls map the name to the same lower-case file.
TEST_F(SettingsDBTest, StoresUnderTheLowerCasedNameAndReadsBack) {
  ASSERT_TRUE(db_.PutKeyBindings("Kai'Sa", BindingsRecord("[q],[Right Arrow]")));
  EXPECT_EQ(Files(), "kai'sa.json");
  std::string content = File("kai'sa.json");
  EXPECT_EQ(content, *json::Encode(BindingsRecord("[q],[Right Arrow]")));
  // The comparison above would still pass if json::Encode began to end its output with a newline;
  // this check holds the file format itself to having none.
  EXPECT_NE(content.back(), '\n');

  auto read = db_.GetKeyBindings("KAI'SA");
  ASSERT_TRUE(read);
  ASSERT_TRUE(read->has_value());
  EXPECT_EQ(**read, BindingsRecord("[q],[Right Arrow]"));
}

TEST_F(SettingsDBTest, FileNames) {
  struct Case {
    std::string name;
    std::string file;
  };
  const Case cases[] = {
      {"Nunu & Willump", "nunu & willump.json"},
      {"Dr. Mundo", "dr. mundo.json"},
      {"", ".json"},
      {"\xC4\xB0" "RELIA", "irelia.json"},  // capital I with dot above
      {"\xC3\x89LISE", "\xC3\xA9lise.json"},
      {"bad\xFF", "bad\xEF\xBF\xBD.json"},
      {"default", "default.json"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(db_.PutKeyBindings(c.name, BindingsRecord("[a]"))) << c.name;
    // The cases map to different files, so a file found here comes from this case's put and not
    // from an earlier one.
    EXPECT_TRUE(files_.Get(kFolder + "/" + c.file)) << c.name;
  }
}

TEST_F(SettingsDBTest, RefusesNamesThatCouldLeaveTheFolder) {
  struct Case {
    std::string name;
    std::string error;
  };
  // The errors quote the name in lower case, as the escape sequence case shows: 2J goes in and 2j
  // comes out. The NUL case needs the explicit length 3, since a plain literal would end at the
  // NUL, and its message leaves the name out. The last name is 65 bytes, one past the limit of 64.
  const Case cases[] = {
      {"../x", "invalid champion name \"../x\": a name may not hold \"/\", \"\\\" or \":\""},
      {"a\\b", "invalid champion name \"a\\b\": a name may not hold \"/\", \"\\\" or \":\""},
      {"c:x", "invalid champion name \"c:x\": a name may not hold \"/\", \"\\\" or \":\""},
      {std::string("a\0b", 3), "invalid champion name: it holds a NUL character"},
      // Not a file name on every platform.
      {"ahri\x1b[2J", "invalid champion name \"ahri\x1b[2j\": a name may not hold control characters or line breaks"},
      {"what?", "invalid champion name \"what?\": a name may not hold \"<\", \">\", \"\"\", \"|\", \"?\" or \"*\""},
      {"dr.", "invalid champion name \"dr.\": a name may not end with a dot or a space"},
      {std::string(65, 'x'), "invalid champion name \"" + std::string(65, 'x') + "\": a name may be at most 64 bytes long"},
  };
  for (const Case& c : cases) {
    auto put = db_.PutKeyBindings(c.name, BindingsRecord("[a]"));
    ASSERT_FALSE(put);
    EXPECT_EQ(put.error().text, c.error);
    // Reading has to refuse the name with the same text as writing, so that a bad name is not
    // mistaken for a champion without a stored set.
    auto get = db_.GetKeyBindings(c.name);
    ASSERT_FALSE(get);
    EXPECT_EQ(get.error().text, c.error);
  }
  // A refused put must leave nothing behind, not even a file under a shortened or altered name.
  EXPECT_EQ(Files(), "");
}

// The rule holds on every platform so that a settings folder can be moved to Windows with its file
// names still usable there.
TEST_F(SettingsDBTest, RefusesNamesOfWindowsDevicesOnEveryPlatform) {
  struct Case {
    std::string name;
    std::string device;  // empty: an ordinary name
  };
  // What counts is the part before the first dot, without trailing spaces: "nul.tar.gz" gives nul
  // and "con .x" gives con. The superscript digits one and three count as port digits, superscript
  // four does not, and "com10" has one digit too many. "con " also breaks the rule against a
  // trailing space, yet the device error is expected, so the device check has to come first.
  const Case cases[] = {
      {"con", "con"},           {"CON", "con"},     {"Nul", "nul"},         {"aux", "aux"},
      {"prn", "prn"},           {"com0", "com0"},   {"COM9", "com9"},       {"lpt1", "lpt1"},
      {"con.txt", "con"},       {"con .x", "con"},  {"nul.tar.gz", "nul"},  {"com\u00b9", "com\u00b9"},
      {"LPT\u00b3", "lpt\u00b3"}, {"con ", "con"},   {"conan", ""},          {"com10", ""},
      {"lpt", ""},              {"xcon", ""},       {"com\u2074", ""},      {"aux_", ""},
      {"Nunu & Willump", ""},
  };
  for (const Case& c : cases) {
    // The name rule is asked directly as well as through the store, so the two cannot drift apart:
    // a name that setfile allows must be storable, and a refusal must read the same from both.
    auto allowed = setfile::FileName(c.name);
    auto put = db_.PutKeyBindings(c.name, BindingsRecord("[a]"));
    if (c.device.empty()) {
      EXPECT_TRUE(allowed) << c.name;
      EXPECT_TRUE(put) << c.name;
      continue;
    }
    // The error names the name as the store writes it: in lower case.
    std::string error = "invalid champion name \"" + util::unicode::Lower(c.name) + "\": Windows keeps the name \"" +
                        c.device + "\" for a device";
    ASSERT_FALSE(allowed) << c.name;
    EXPECT_EQ(allowed.error().text, error);
    ASSERT_FALSE(put) << c.name;
    EXPECT_EQ(put.error().text, error);
    auto get = db_.GetKeyBindings(c.name);
    ASSERT_FALSE(get) << c.name;
    EXPECT_EQ(get.error().text, error);
  }
  // These are the seven names whose device field is empty, in byte order; a refused name that
  // still left a file would show up here.
  EXPECT_EQ(Files(),
            "aux_.json com10.json com\u2074.json conan.json lpt.json nunu & willump.json xcon.json");
}

TEST_F(SettingsDBTest, MissingEmptyNullAndDamagedFiles) {
  // One file content and the outcome of reading it. There are three outcomes: a record, success
  // without a record, and an error; error stays empty for the first two.
  struct Case {
    std::string content;
    bool record;  // a record comes back (binding evtCastSpell1 to "[a]")
    std::string error;
  };
  // A trailing newline is accepted, but a UTF-8 byte order mark and a second value after the first
  // are errors, even though the first object alone would merely count as no set. A binding has to
  // be in brackets, so "q" is refused where "[a]" is read.
  const Case cases[] = {
      {"", false, ""},
      // A set that binds nothing is no set: what an earlier Ravo stored from
      // an error answer of the client.
      {"null", false, ""},
      {"{}", false, ""},
      {"{\"GameEvents\":{}}\n", false, ""},
      {"{\"GameEvents\":{\"evtCastSpell1\":\"[a]\"}}\n", true, ""},
      {"\xEF\xBB\xBF{}", false,
       "unable parse data file into champion key bindings: invalid character '\\xef' looking for beginning of value"},
      {"{} {}", false, "unable parse data file into champion key bindings: invalid character '{' after top-level value"},
      {"{\"GameEvents\":{\"evtCastSpell1\":\"q\"}}", false,
       "unable parse data file into champion key bindings: Binding not in expected format: \"q\""},
      {"{\"GameEvents\":", false, "unable parse data file into champion key bindings: unexpected end of JSON input"},
  };
  for (const Case& c : cases) {
    Put("ahri.json", c.content);
    auto read = db_.GetKeyBindings("Ahri");
    if (!c.error.empty()) {
      // The message names the file with its folder.
      const std::string prefix = "unable parse data file into champion key bindings: ";
      ASSERT_FALSE(read) << c.content;
      // The table holds the parser's message without a path. The expected text is made by cutting
      // the prefix off and putting the path between the two parts: prefix, then the path of
      // ahri.json, then for example "unexpected end of JSON input".
      EXPECT_EQ(read.error().text,
                prefix + util::ShownPath(kFolder + "/ahri.json") + ": " + c.error.substr(prefix.size()));
      continue;
    }
    // The result and the optional inside it answer different questions: the result says whether
    // the file could be read, the optional whether it held a set.
    ASSERT_TRUE(read) << c.content << ": " << read.error().text;
    EXPECT_EQ(read->has_value(), c.record) << c.content;
    if (c.record) {
      EXPECT_EQ(**read, BindingsRecord("[a]"));
    }
  }
  // A champion without a file is an ordinary case, so the call succeeds with an empty optional,
  // and the same goes for the default set before one is stored.
  auto missing = db_.GetKeyBindings("Zed");
  ASSERT_TRUE(missing);
  EXPECT_FALSE(missing->has_value());
  auto defaults = db_.GetKeyBindings(settingsdb::kDefault);
  ASSERT_TRUE(defaults);
  EXPECT_FALSE(defaults->has_value());
}

TEST_F(SettingsDBTest, NeverStoresASetThatBindsNothingOrCouldNotBeReadBack) {
  auto put = db_.PutKeyBindings("Ahri", KeyBindings{});
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().text, "unable to store Ahri's set: none of the 28 spell events is bound, which no real "
                              "client's set is");
  // The key alone is 70000 bytes, so the encoded set is past the 65536 byte limit whatever the
  // JSON around it adds. Refusing it at the write keeps the store from holding a file that it
  // would later decline to read.
  put = db_.PutKeyBindings("Ahri", BindingsRecord("[" + std::string(70000, 'x') + "]"));
  ASSERT_FALSE(put);
  EXPECT_EQ(put.error().text, "unable to store Ahri's set: the set is larger than 65536 bytes");
  EXPECT_EQ(Files(), "");
}

TEST_F(SettingsDBTest, ALateWriteNeverReplacesANewerSet) {
  // The generation is a count per name that goes up with a stored change. A writer reads it first
  // and hands it back with its put, which is refused if the count has moved on in between.
  uint64_t generation = db_.Generation("Ahri");
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[game]"), settingsdb::Change::kAfterGame, generation));
  ASSERT_TRUE(db_.PutKeyBindings("AHRI", BindingsRecord("[typed]")));
  EXPECT_EQ(db_.Generation("ahri"), generation + 2);
  // With G for the first reading, the game's put made it G+1 and the typed one G+2. Passing G+1
  // stands for a writer that looked before the typed set was stored, so its older set has to lose.
  auto late = db_.PutKeyBindings("Ahri", BindingsRecord("[older game]"), settingsdb::Change::kAfterGame, generation + 1);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().text, "unable to store Ahri's set: it was stored anew meanwhile, and that newer set stays");
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[typed]")));
}

// Builds a history of three changes, then walks it back with undo until nothing is left. The
// identical put in the middle must leave no version, or the count of three and the undo steps
// below would be off by one.
TEST_F(SettingsDBTest, EveryChangeKeepsWhatItReplaced) {
  using settingsdb::Change;
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[1]"), Change::kConsole));
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[2]"), Change::kAfterGame));
  // The same set again changes nothing and keeps no version.
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[2]"), Change::kConsole));
  // The fallback is the opposite of what is expected, here and in the second delete, so an error
  // fails the check just as a wrong answer would. The second delete finds no set and must say so
  // with false, not with an error.
  ASSERT_TRUE(db_.Delete("AHRI").value_or(false));
  EXPECT_EQ(Files(), "");
  EXPECT_FALSE(db_.Delete("Ahri").value_or(true));

  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // Two puts and one delete changed something: the delete kept [2], the second put kept [1], and
  // the first put kept the fact that there was no set.
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[0].version.replacedBy, "deleted");
  EXPECT_EQ((*history)[0].version.storedBy, "stored after a game");
  EXPECT_EQ((*history)[1].version.replacedBy, "stored after a game");
  EXPECT_EQ((*history)[1].version.storedBy, "stored at the console");
  EXPECT_FALSE((*history)[2].version.existed);

  // Each undo goes one change further back; an undo is not undone.
  auto undone = db_.Undo("Ahri");
  // The first test is for an error, the second for whether there was anything to undo. This first
  // undo reverses the delete, so the file comes back with [2].
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ((*undone)->storedBy, "stored after a game");
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[2]")));
  undone = db_.Undo("Ahri");
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[1]")));
  undone = db_.Undo("Ahri");
  ASSERT_TRUE(undone && *undone);
  // The version brought back says that no set existed, so undoing to it removes the file rather
  // than writing an empty one.
  EXPECT_FALSE((*undone)->existed);
  EXPECT_EQ(Files(), "");
  undone = db_.Undo("Ahri");
  ASSERT_TRUE(undone);
  // Running out of versions is a success with an empty optional, not an error. The versions that
  // the undos themselves kept must not be picked up here, or undo would swing back and forth
  // between two sets.
  EXPECT_FALSE(*undone);
}

TEST_F(SettingsDBTest, VersionsAreBoundedAndUndoReachesEveryOne) {
  // The 25 puts make 25 versions: no set, then [0] to [23]; [24] is the current set. The five
  // oldest are dropped, which leaves [23] down to [4], or 20 versions.
  for (int i = 0; i < 25; ++i) ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[" + std::to_string(i) + "]")));
  auto history = Versions(db_, "Zed");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), settingsdb::kMaxVersions);
  EXPECT_EQ(history->front().version.content, *json::Encode(BindingsRecord("[23]")));
  EXPECT_EQ(history->back().version.content, *json::Encode(BindingsRecord("[4]")));
  // Every kept version comes back, the oldest included: an undo keeps what
  // it replaces, and the version it brings back goes.
  for (int i = 23; i >= 4; --i) {
    // An undo adds the set it replaces and removes the version it brings back, so the count stays
    // at the limit without pushing out the oldest one. If it added before making room, [4] would
    // be gone by the time the loop gets there.
    auto undone = db_.Undo("Zed");
    ASSERT_TRUE(undone && *undone) << i << (undone ? "" : undone.error().text);
    EXPECT_EQ(File("zed.json"), *json::Encode(BindingsRecord("[" + std::to_string(i) + "]")));
  }
  auto none = db_.Undo("Zed");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
  EXPECT_EQ(Versions(db_, "Zed")->size(), settingsdb::kMaxVersions);
}

// Plants four foreign files in a versions folder: two with a version's name but other contents,
// one with another name, and one that is too large. The store has to leave them in place, take no
// number from them and mention them just once.
TEST_F(SettingsDBTest, WhatIsNotRavosInAVersionsFolderIsPassedOver) {
  const std::string versions = kFolder + "/ravo/versions/zed.json";
  ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[0]")));
  files_.Put(versions + "/9999999999.json", "{damaged");
  files_.Put(versions + "/9999999998.json", "{}");
  files_.Put(versions + "/notes.txt", "mine");
  // 2 << 20 is 2097152 bytes, twice the 1048576 that a version may have, so the file is turned
  // down for its size.
  files_.Put(versions + "/0000000077.json", std::string(2 << 20, ' '));  // past the bound of a version
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 5; ++i) ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[" + std::to_string(i) + "]")));
  auto history = Versions(db_, "Zed");
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(history);
  // The put of [0] kept version 1, no set, and the loop kept versions 2 to 6 with [0] to [4]. Had
  // the planted 77 or 9999999999 been counted, the new numbers would have gone on from there.
  ASSERT_EQ(history->size(), 6u);
  EXPECT_EQ(history->front().version.content, *json::Encode(BindingsRecord("[4]")));
  // Numbers come from Ravo's own versions, and no version is written over
  // another file.
  EXPECT_EQ(files_.Names(versions),
            "0000000001.json 0000000002.json 0000000003.json 0000000004.json 0000000005.json 0000000006.json "
            "0000000077.json 9999999998.json 9999999999.json current.json notes.txt");
  EXPECT_EQ(files_.Get(versions + "/9999999999.json"), "{damaged");
  EXPECT_EQ(files_.Get(versions + "/9999999998.json"), "{}");
  // Each is logged once.
  for (const char* name : {"9999999999.json", "9999999998.json", "notes.txt", "0000000077.json"}) {
    std::string said = versions + "/" + name + " is not a version that Ravo kept";
    size_t first = log.find(said);
    EXPECT_NE(first, std::string::npos) << log;
    // The folder is looked through for several puts and for the history while the log is captured,
    // so without a memory of what was already said the same line would appear again.
    EXPECT_EQ(log.find(said, first + 1), std::string::npos) << log;
  }
  EXPECT_NE(log.find("/0000000077.json is not a version that Ravo kept (read " + versions +
                     "/0000000077.json: larger than 1048576 bytes)"),
            std::string::npos)
      << log;

  // A version of Ravo's numbered past what ten digits hold is still listed.
  ASSERT_TRUE(files_.Get(versions + "/0000000006.json"));
  // A genuine version's content under the highest ten-digit number makes the next one 10000000000,
  // with eleven digits. As text that name sorts before 9999999999, so finding [5] at the front
  // shows that versions are ordered by number and not by file name.
  files_.Put(versions + "/9999999999.json", *files_.Get(versions + "/0000000006.json"));
  ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[6]")));
  EXPECT_TRUE(files_.Get(versions + "/10000000000.json"));
  history = Versions(db_, "Zed");
  ASSERT_TRUE(history);
  EXPECT_EQ(history->front().version.content, *json::Encode(BindingsRecord("[5]")));
}

TEST_F(SettingsDBTest, APendingFileThatIsNotRavosNeitherNumbersVersionsNorIsRemoved) {
  const std::string versions = kFolder + "/ravo/versions/zed.json";
  ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[0]")));
  // Put there while Ravo runs: a name Ravo gives pending versions, contents
  // that are none.
  files_.Put(versions + "/9999999999.pending.json", "{damaged");
  // An empty object is valid JSON but no version, so parsing alone is not enough to claim the
  // file: the content has to be a version as well.
  files_.Put(versions + "/9999999998.pending.json", "{}");
  testing::internal::CaptureStderr();
  for (int i = 1; i <= 3; ++i) ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[" + std::to_string(i) + "]")));
  auto history = Versions(db_, "Zed");
  ASSERT_TRUE(history);
  ASSERT_EQ(history->size(), 4u);
  // Before this undo the versions are 1 to 4, with [2] in number 4. The undo keeps [3] as number 5
  // and removes number 4, which explains the gap in the names listed below.
  auto undone = db_.Undo("Zed");
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(File("zed.json"), *json::Encode(BindingsRecord("[2]")));
  // The next start ends only Ravo's own changes cut short.
  db_.Resolve();
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(files_.Names(versions),
            "0000000001.json 0000000002.json 0000000003.json 0000000005.json 9999999998.pending.json "
            "9999999999.pending.json current.json");
}

TEST_F(SettingsDBTest, AVersionWrittenIsNeverLostToAStepAfterIt) {
  // The set is replaced, then the pending version cannot be made a kept one
  // (a full disk, a folder locked for a moment): the version still counts.
  const std::string versions = kFolder + "/ravo/versions/ahri.json";
  // This first put uses number 1 for "no set", so the next change writes 0000000002.pending.json
  // and then renames it; the failure is set on the target of that rename.
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[1]")));
  files_.FailOn("rename", versions + "/0000000002.json", "No space left on device");
  files_.FailOn("write", versions + "/current.json", "No space left on device");
  testing::internal::CaptureStderr();
  // By the time the rename fails the set is already replaced, so the put has to report success.
  // Reporting an error would tell the caller that [2] was not stored although it was.
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[2]")));
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("unable to keep the version " + versions + "/0000000002.pending.json: rename " + versions +
                     "/0000000002.json: No space left on device"),
            std::string::npos)
      << log;
  // An empty message lifts the failure, so the calls from here on run against a working file
  // system again.
  files_.FailOn("rename", versions + "/0000000002.json", "");
  files_.FailOn("write", versions + "/current.json", "");
  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // The version still under its pending name counts as number 2 and holds [1], next to the version
  // that says no set existed.
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[1]")));
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[3]")));
  auto undone = db_.Undo("Ahri");
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[2]")));
  // This second undo reaches the version whose rename had failed, which shows that it can be
  // brought back and not just listed.
  undone = db_.Undo("Ahri");
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[1]")));
}

TEST_F(SettingsDBTest, ASetChangedOutsideRavoIsAChangeOfItsOwn) {
  using settingsdb::Change;
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[1]")));
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[2]"), Change::kAfterGame));
  // An absent value in outside means that the file is removed, which differs from an empty file.
  struct Case {
    const char* what;
    std::optional<std::string> outside;  // what another program leaves in the file; nothing: it removes it
  };
  const Case cases[] = {
      {"damaged", std::string("{\"GameEvents\":{\"evtCas")},
      {"replaced by another program's set", *json::Encode(BindingsRecord("[other]"))},
      {"larger than a set", std::string(70000, ' ')},
      {"removed", std::nullopt},
  };
  // The rounds share one store, so each has to end with [2] as the stored set for the next one to
  // start from; the put at the end sees to that.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.outside) {
      Put("ahri.json", *c.outside);
    } else {
      files_.RemoveAll(kFolder + "/ahri.json");
    }
    testing::internal::CaptureStderr();
    // The history shows the change, newest first.
    auto history = Versions(db_, "Ahri");
    ASSERT_TRUE(history);
    // The first round has exactly three: no set, [1], and [2] as replaced from outside. Later
    // rounds also find versions kept by the undos before them, so the check is a lower bound.
    ASSERT_GE(history->size(), 3u);
    EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[2]")));
    EXPECT_EQ((*history)[0].version.storedBy, "stored after a game");
    EXPECT_EQ((*history)[0].version.replacedBy, "changed outside Ravo");
    // Undo brings back the set Ravo last stored, keeping what came from
    // outside as a version.
    auto undone = db_.Undo("Ahri");
    ASSERT_TRUE(undone && *undone) << (undone ? "" : undone.error().text);
    EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[2]")));
    history = Versions(db_, "Ahri");
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(history);
    EXPECT_EQ((*history)[0].version.storedBy, "changed outside Ravo");
    EXPECT_EQ((*history)[0].version.replacedBy, "brought back by undo");
    // When the file was removed, what came from outside is the absence of a set, and the undo
    // keeps that as a version too.
    EXPECT_EQ((*history)[0].version.existed, c.outside.has_value());
    // The set is Ravo's again: a game may be stored over it.
    ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[2]"), Change::kAfterGame));
  }
  // Nor the first default over a default file from outside.
  ASSERT_TRUE(db_.PutKeyBindings(settingsdb::kDefault, BindingsRecord("[d]")));
  Put("default.json", *json::Encode(BindingsRecord("[other]")));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(db_.PutKeyBindings(settingsdb::kDefault, BindingsRecord("[d2]"), Change::kFirstDefault));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(File("default.json"), *json::Encode(BindingsRecord("[other]")));

  // A change the player asks for writes over what came from outside, and
  // keeps both it and the set Ravo had stored.
  Put("ahri.json", "{damaged");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[typed]")));
  testing::internal::GetCapturedStderr();
  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // A single put leaves two new entries here, in the order of events: the damaged content that it
  // replaced itself, and below it [2], which the outside change had replaced earlier.
  EXPECT_EQ((*history)[0].version.content, "{damaged");
  EXPECT_EQ((*history)[0].version.storedBy, "changed outside Ravo");
  EXPECT_EQ((*history)[1].version.content, *json::Encode(BindingsRecord("[2]")));
  EXPECT_EQ((*history)[1].version.replacedBy, "changed outside Ravo");
}

TEST_F(SettingsDBTest, HistoryMarksTheSetOfNowAndRestoreBringsAnyVersionBack) {
  for (const char* key : {"[1]", "[2]", "[3]"}) ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord(key)));
  ASSERT_TRUE(db_.Undo("Ahri"));
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[2]")));
  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // The three puts kept no set, [1] and [2]. The undo added [3] and removed [2], which is the
  // current set again, so [3], [1] and no set remain.
  ASSERT_EQ(history->size(), 3u);
  EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[3]")));
  EXPECT_EQ((*history)[0].version.replacedBy, "brought back by undo");
  EXPECT_FALSE((*history)[0].now);

  // The set an undo replaced comes back: no change Ravo makes is final.
  auto restored = db_.Restore("ahri", 1);
  ASSERT_TRUE(restored) << restored.error().text;
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[3]")));
  history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // Unlike undo, restore leaves the version it brings back in the list, so the count goes from
  // three to four: [2], [3], [1] and no set. The now mark moves to entry 1, whose content is the
  // current set.
  ASSERT_EQ(history->size(), 4u);
  EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[2]")));
  EXPECT_EQ((*history)[0].version.replacedBy, "brought back by restore");
  EXPECT_FALSE((*history)[0].now);
  EXPECT_TRUE((*history)[1].now);
  // The oldest: no set at all.
  ASSERT_TRUE(db_.Restore("Ahri", 4));
  EXPECT_EQ(Files(), "");
  // The restore kept [3] as a new first entry, which moved the version without a set from number 4
  // to number 5, index 4.
  EXPECT_TRUE(Versions(db_, "Ahri")->at(4).now);

  auto wrong = db_.Restore("Ahri", 9);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().text, "unable to restore a version of Ahri's set: the versions kept are numbered 1 to 5");
  // A version that is no whole set is never written as one.
  files_.Put(kFolder + "/ahri.json", std::string(70000, 'x'));
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[4]")));
  // Version 1 is the oversized content that the put above replaced. It stays listed as part of the
  // history, but bringing it back would write a file that the store could not read as a set.
  auto damaged = db_.Restore("Ahri", 1);
  ASSERT_FALSE(damaged);
  EXPECT_EQ(damaged.error().text,
            "unable to restore a version of Ahri's set: version 1 is not a whole set (" + kFolder +
                "/ahri.json is larger than 65536 bytes), so it is not written as one");
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[4]")));
}

// A stored set changed from outside does not block the put after a game; the outside copy goes
// into the history before the game's set takes its place.
TEST_F(SettingsDBTest, AGameIsStoredOverASetFromOutsideWhichIsKept) {
  // A set copied in by the player (or a sync program) was sent in champion
  // select: the game played with it is stored over it, and the copy is kept.
  using settingsdb::Change;
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[1]")));
  Put("ahri.json", *json::Encode(BindingsRecord("[friend]")));
  testing::internal::CaptureStderr();
  auto stored = db_.PutKeyBindings("Ahri", BindingsRecord("[game]"), Change::kAfterGame);
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(stored) << stored.error().text;
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[game]")));
  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  ASSERT_GE(history->size(), 2u);
  EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[friend]")));
  EXPECT_EQ((*history)[0].version.storedBy, "changed outside Ravo");
  EXPECT_EQ((*history)[0].version.replacedBy, "stored after a game");
  // A version from outside brought back by restore is the player's choice:
  // the next game is stored over it too.
  ASSERT_TRUE(db_.Restore("Ahri", 1));
  // Version 1 is the friend's set, since the game's put has just replaced it, so the restore puts
  // that outside content back as the current set.
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[friend]")));
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[game2]"), Change::kAfterGame));
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[game2]")));
}

TEST_F(SettingsDBTest, UndoPassesOverAContentThatIsNoSet) {
  // Stored by Ravo, damaged from outside, then stored over at the console:
  // undo brings back the set Ravo stored before the damage.
  ASSERT_TRUE(db_.PutKeyBindings("Lee Sin", BindingsRecord("[1]")));
  files_.Put(kFolder + "/lee sin.json", "{\"GameEvents\":{dam");
  ASSERT_TRUE(db_.PutKeyBindings("Lee Sin", BindingsRecord("[2]")));
  // The newest version is the damaged content and below it lies [1]. Undo has to step past the
  // first, since writing it back would leave the champion without a readable set.
  auto undone = db_.Undo("Lee Sin");
  ASSERT_TRUE(undone) << undone.error().text;
  ASSERT_TRUE(*undone);
  EXPECT_EQ(File("lee sin.json"), *json::Encode(BindingsRecord("[1]")));
  // Only the damaged content left: nothing is written, and the reason is told.
  files_.Put(kFolder + "/zed.json", "{\"GameEvents\":{dam");
  ASSERT_TRUE(db_.PutKeyBindings("Zed", BindingsRecord("[z]")));
  auto refused = db_.Undo("Zed");
  // An error and not an empty optional, because something was kept but could not be used. The
  // player would otherwise be told that there was nothing to undo.
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("is not a whole set"), std::string::npos) << refused.error().text;
  EXPECT_EQ(File("zed.json"), *json::Encode(BindingsRecord("[z]")));
}

// The names come from the file names, hence lower case and without the extension, and in sorted
// order. A damaged set is listed with whole set to false so that the player can see it, while
// notes.txt is left out.
TEST_F(SettingsDBTest, AListOfTheStoredSets) {
  ASSERT_TRUE(db_.PutKeyBindings("Kai'Sa", BindingsRecord("[k]")));
  ASSERT_TRUE(db_.PutKeyBindings(settingsdb::kDefault, BindingsRecord("[d]")));
  Put("zed.json", "{damaged");
  Put("notes.txt", "");
  auto sets = db_.List();
  ASSERT_TRUE(sets);
  ASSERT_EQ(sets->size(), 3u);
  EXPECT_EQ((*sets)[0].name, "default");
  EXPECT_EQ((*sets)[1].name, "kai'sa");
  EXPECT_TRUE((*sets)[1].whole);
  EXPECT_EQ((*sets)[1].changedAt, util::LocalMinute());
  EXPECT_EQ((*sets)[2].name, "zed");
  EXPECT_FALSE((*sets)[2].whole);
}

TEST_F(SettingsDBTest, AFailedStepLeavesTheStoredSetAsItWas) {
  ASSERT_TRUE(db_.PutKeyBindings("Ahri", BindingsRecord("[1]")));
  const std::string versions = kFolder + "/ravo/versions/ahri.json";
  // One operation on one path that is made to fail. An empty error also decides which way the loop
  // goes: the put must then succeed and the log is checked instead.
  struct Case {
    std::string op;
    std::string path;
    std::string error;  // empty: the set is stored, and the failure only logged
    std::string log;
  };
  const std::string storing = "unable to store Ahri's set: ";
  // The case that really stores [2] has to stay last, because the others check that the file still
  // holds [1].
  const Case cases[] = {
      // What the file held cannot be kept: it is not replaced.
      {"write", versions + "/0000000002.pending.json",
       storing + "write " + versions + "/0000000002.pending.json: No space left on device", ""},
      {"stat", versions, storing + "stat " + versions + ": Permission denied", ""},
      {"read", kFolder + "/ahri.json", storing + "read " + kFolder + "/ahri.json: Input/output error", ""},
      {"stat", kFolder + "/ahri.json", storing + "stat " + kFolder + "/ahri.json: Permission denied", ""},
      {"write", kFolder + "/ahri.json", storing + "write " + kFolder + "/ahri.json: No space left on device", ""},
      // When the set was stored is only a record: the set stands.
      {"write", versions + "/current.json", "",
       "unable to keep when " + kFolder + "/ahri.json was stored: write " + versions +
           "/current.json: No space left on device"},
  };
  for (const Case& c : cases) {
    // The injected message is cut out of the expected error, after its last colon and space: an
    // error ending in ": Permission denied" injects "Permission denied". The case with no error
    // uses the text that its expected log line ends with.
    files_.FailOn(c.op, c.path, c.error.empty() ? "No space left on device" : c.error.substr(c.error.rfind(": ") + 2));
    testing::internal::CaptureStderr();
    auto put = db_.PutKeyBindings("Ahri", BindingsRecord("[2]"));
    std::string log = testing::internal::GetCapturedStderr();
    // Lifted before the checks so that the failure cannot carry over into the next case.
    files_.FailOn(c.op, c.path, "");
    if (c.error.empty()) {
      ASSERT_TRUE(put) << put.error().text;
      EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[2]")));
      EXPECT_NE(log.find(c.log), std::string::npos) << log;
      continue;
    }
    ASSERT_FALSE(put) << c.op << " " << c.path;
    EXPECT_EQ(put.error().text, c.error);
    EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[1]"))) << c.error;
  }
  // Only the changes made are kept: the first set, and its one replacement.
  auto history = Versions(db_, "Ahri");
  ASSERT_TRUE(history);
  // The failed puts left no trace in the history, including the one whose version was written
  // before the write of the set failed. A retry therefore does not pile up copies of [1].
  ASSERT_EQ(history->size(), 2u);
  EXPECT_EQ((*history)[0].version.content, *json::Encode(BindingsRecord("[1]")));
  EXPECT_FALSE((*history)[1].version.existed);

  // A version whose removal fails is logged, and the undo stands.
  files_.FailOn("remove", versions + "/0000000002.json", "Permission denied");
  testing::internal::CaptureStderr();
  auto undone = db_.Undo("Ahri");
  std::string log = testing::internal::GetCapturedStderr();
  // The set is already back when the removal of its version fails, so the undo still counts as
  // done, as with the other steps that follow the write of the set.
  ASSERT_TRUE(undone && *undone);
  EXPECT_EQ(File("ahri.json"), *json::Encode(BindingsRecord("[1]")));
  EXPECT_NE(log.find("unable to remove the version an undo brought back: remove " + versions +
                     "/0000000002.json: Permission denied"),
            std::string::npos)
      << log;
}

TEST_F(SettingsDBTest, RavosOwnFilesAreReadWithinTheirBound) {
  // A file that does not exist gives a successful result with no value, so the caller can tell a
  // first run from a read that failed.
  EXPECT_EQ(db_.Own().Get("champions.json", 1024).value(), std::nullopt);
  ASSERT_TRUE(db_.Own().Put("champions.json", "{}"));
  EXPECT_EQ(db_.Own().Get("champions.json", 1024).value(), "{}");
  // Written past the store at 2048 bytes, twice the bound passed to Get. The read has to fail
  // rather than return the first 1024 bytes, which would look like a complete but broken file.
  files_.Put(kFolder + "/ravo/champions.json", std::string(2048, ' '));
  auto large = db_.Own().Get("champions.json", 1024);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "read " + kFolder + "/ravo/champions.json: larger than 1024 bytes");
}

TEST_F(SettingsDBTest, AFolderInPlaceOfTheFile) {
  // Putting a file below annie.json makes annie.json itself a folder in the memory file system.
  files_.Put(kFolder + "/annie.json/inside/x", "");
  auto read = db_.GetKeyBindings("Annie");
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().text,
            "unable to read champion settings data file: read " + kFolder + "/annie.json: Is a directory");
  auto put = db_.PutKeyBindings("Annie", BindingsRecord("[a]"));
  ASSERT_FALSE(put);
  // The error comes from the rename, the step that would put the new content in the file's place,
  // so the folder is still there afterwards.
  EXPECT_EQ(put.error().text, "unable to store Annie's set: rename " + kFolder + "/annie.json: Is a directory");
}

// The store on the disk: what only a real file system shows.
TEST(SettingsDBOnDisk, AFolderInPlaceOfTheFileLeavesNoTemporaryFile) {
  TempDir dir;
  settingsdb::SettingsDB db(dir.path(), util::Disk());
  // The inner folder keeps annie.json from being empty, so it cannot be swapped for a file without
  // losing something.
  std::filesystem::create_directories(dir.path() + "/annie.json/inside");
  const std::string file = util::ShownPath(dir.path() + "/annie.json");
  auto read = db.GetKeyBindings("Annie");
  ASSERT_FALSE(read);
  auto put = db.PutKeyBindings("Annie", BindingsRecord("[a]"));
  ASSERT_FALSE(put);
  // Windows already refuses to open a folder as a file, while elsewhere the open succeeds and the
  // read fails, so the step named differs. The system's own wording may vary on Windows, so only
  // the start is compared: rfind with position 0 matches nowhere but at the beginning.
  if (opsys::Current().IsWindows()) {
    EXPECT_EQ(read.error().text.rfind("unable to read champion settings data file: open " + file + ": ", 0), 0u)
        << read.error().text;
    EXPECT_EQ(put.error().text.rfind("unable to store Annie's set: rename " + file + ": ", 0), 0u) << put.error().text;
  } else {
    EXPECT_EQ(read.error().text, "unable to read champion settings data file: read " + file + ": Is a directory");
    EXPECT_EQ(put.error().text, "unable to store Annie's set: rename " + file + ": Is a directory");
  }
  // The rename failed after the new content had been written elsewhere, so a leftover temporary
  // file would appear in this list.
  EXPECT_EQ(ListSettings(dir.path()), "annie.json");
}

TEST(SettingsDBOnDisk, RavosOwnFilesAndFoldersAreNeverFollowedThroughLinks) {
  TempDir dir;
  TempDir outside;
  const std::string folder = dir.path() + "/RavoData";
  std::filesystem::create_directories(folder);
  WriteFileOrDie(outside.path() + "/notes.txt", "the player's own");
  // The error code form does not throw, so a system or account that may not make links skips the
  // test instead of failing it.
  std::error_code linked;
  std::filesystem::create_symlink(outside.path() + "/notes.txt", folder + "/ravo.lock", linked);
  if (linked) GTEST_SKIP() << "this system makes no links: " << linked.message();
  std::filesystem::create_directory_symlink(outside.path(), folder + "/ravo");

  testing::internal::CaptureStderr();
  auto opened = settingsdb::OpenSettingsDB(folder, util::Disk(), {});
  // Opening can succeed without giving a store, so both are checked before the pointer is used.
  ASSERT_TRUE(opened && opened->store) << (opened ? "" : opened.error().text);
  ASSERT_TRUE(opened->store->PutKeyBindings("Ahri", BindingsRecord("[1]")));
  ASSERT_TRUE(opened->store->PutKeyBindings("Ahri", BindingsRecord("[2]")));
  ASSERT_TRUE(opened->store->Own().Put("champions.json", "{}"));
  std::string log = testing::internal::GetCapturedStderr();
  // Nothing reached what the links pointed at; Ravo's own are its own now.
  EXPECT_EQ(ReadFileOrDie(outside.path() + "/notes.txt"), "the player's own");
  // The versions folder and champions.json would have appeared here if the store had written
  // through the folder link.
  EXPECT_EQ(ListDir(outside.path()), "notes.txt");
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/ravo.lock"));
  EXPECT_FALSE(std::filesystem::is_symlink(folder + "/ravo"));
  EXPECT_EQ(ListDir(folder + "/ravo"), "champions.json versions");
  EXPECT_EQ(ListDir(folder + "/ravo/versions/ahri.json"), "0000000001.json 0000000002.json current.json");
  EXPECT_NE(log.find("the lock file " + folder + "/ravo.lock was a link, so it was made anew"), std::string::npos)
      << log;
  EXPECT_NE(log.find(folder + "/ravo was a link, so it was made anew as a folder"), std::string::npos) << log;

  // A versions folder that became a link is not followed either.
  std::filesystem::remove_all(folder + "/ravo/versions/ahri.json");
  // The store is already open at this point, so checking for links at startup would not be enough:
  // the folder has to be looked at again when a version is written.
  std::filesystem::create_directory_symlink(outside.path(), folder + "/ravo/versions/ahri.json");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(opened->store->PutKeyBindings("Ahri", BindingsRecord("[3]")));
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(ListDir(outside.path()), "notes.txt");
  // The earlier versions went with the removed folder, so numbering starts again at 1 in the
  // folder made anew.
  EXPECT_EQ(ListDir(folder + "/ravo/versions/ahri.json"), "0000000001.json current.json");
}

TEST(SettingsDBOnDisk, WritesReplaceTheFileInOneStep) {
  TempDir dir;
  settingsdb::SettingsDB db(dir.path(), util::Disk());
  // A set has to exist before the threads start, since the reader below expects to find one at
  // every read.
  ASSERT_TRUE(db.PutKeyBindings(settingsdb::kDefault, BindingsRecord("[old]")));
  std::vector<std::thread> writers;
  for (int i = 0; i < 4; ++i) {
    // The loop variable is captured by value because it changes while the threads run; db is
    // shared by reference and outlives them, as they are joined before the test ends.
    writers.emplace_back([&db, i] {
      for (int n = 0; n < 50; ++n) {
        // The length jumps up and down between puts: n = 8 gives 1 + 296 = 297 characters and n =
        // 9 gives 1 + 333 % 300 = 34. Writing a short set over a long one in place would leave a
        // tail behind, which the reader would meet as a parse error. The letter differs per
        // thread.
        std::string key = "[" + std::string(static_cast<size_t>(1 + n * 37 % 300), static_cast<char>('a' + i)) + "]";
        EXPECT_TRUE(db.PutKeyBindings(settingsdb::kDefault, BindingsRecord(key)));
      }
    });
  }
  // A reader never sees a half-written file.
  for (int n = 0; n < 200; ++n) {
    auto read = db.GetKeyBindings(settingsdb::kDefault);
    ASSERT_TRUE(read) << read.error().text;
    ASSERT_TRUE(read->has_value());
  }
  // Joined before the listing, so a temporary file found there would be a leftover and not a write
  // still under way.
  for (auto& writer : writers) writer.join();
  EXPECT_EQ(ListSettings(dir.path()), "default.json");
}

}  // namespace
