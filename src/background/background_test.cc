#include "background/background.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "fake_http.h"
#include "memory_fs.h"
#include "test_support.h"
#include "util/file_system.h"
#include "util/paths.h"

namespace {

using testing_support::FakeHttp;

using testing_support::kChampion;
using testing_support::kSession;
using testing_support::kSettings;

using testing_support::Bindings;
using testing_support::Written;

// A session answer; a game id of 0 is one the client does not give.
FakeHttp::Answer Session(const std::string& phase, int64_t gameId = 0) {
  std::string gameData = gameId == 0 ? "" : ",\"gameData\":{\"gameId\":" + std::to_string(gameId) + "}";
  return {200, "{\"phase\":\"" + phase + "\"" + gameData + "}", ""};
}

std::vector<FakeHttp::Answer> Phases(const std::vector<std::string>& phases) {
  std::vector<FakeHttp::Answer> answers;
  for (const auto& phase : phases) answers.push_back(Session(phase));
  return answers;
}

// Runs each job at once, and records when it was to run.
class AtOnce final : public background::Scheduler {
 public:
  AtOnce(std::vector<util::ProgramTime>& times, std::function<void(size_t)>& before)
      : times_(times), before_(before) {}
  void Schedule(uint64_t /*id*/, util::ProgramTime at, std::function<void()> job) override {
    times_.push_back(at);
    if (before_) before_(times_.size());
    job();
  }
  bool WaitIdle(util::ProgramTime /*deadline*/) override { return true; }

 private:
  std::vector<util::ProgramTime>& times_;
  std::function<void(size_t)>& before_;
};

// One watcher over a client in memory, a settings folder of its own, and
// the real champion names of three numbers. Its waits are only recorded and
// its after-game work runs at once, so a whole game runs in microseconds.
// The program's time stands still at 0.
class Watcher {
 public:
  Watcher() {
    champions_["157"].Name = "Yasuo";
    champions_["145"].Name = "Kai'Sa";
    champions_["36"].Name = "Dr. Mundo";
    http_->Always("GET", kSettings, {200, Bindings("[client]"), ""});
    http_->Always("PATCH", kSettings, {200, "{}", ""});
  }

  // A new watcher on the same client, store and games, as the supervisor
  // builds after a failure; runs its loop until the client's queued session
  // answers run out.
  std::string Run() {
    background::Runtime runtime;
    runtime.sleep = [this](std::chrono::milliseconds pause) { pauses_.push_back(pause); };
    runtime.now = [] { return util::ProgramTime(0); };
    runtime.listen = false;
    auto lolClient = std::make_shared<lolclient::LoLClient>(FakeHttp::Share(http_), "token",
                                                            testing_support::kFakeClientURL);
    background::Background watcher(lolClient, std::make_shared<const datadragon::Catalogue>("13.22.1", champions_), db_,
                                   games_, {}, runtime);
    return watcher.Loop().text;
  }

  FakeHttp& http() { return *http_; }
  settingsdb::SettingsDB& db() { return *db_; }
  std::string File(const std::string& name) const { return files_.Get(kFolder + "/" + name).value_or("(none)"); }
  // Puts a file into the settings folder, as another program would.
  void Put(const std::string& name, const std::string& content) { files_.Put(kFolder + "/" + name, content); }
  testing_support::MemoryFileSystem& files() { return files_; }
  std::string Files() const { return testing_support::WithoutOwnFolder(files_.Names(kFolder)); }
  const std::string& Folder() const { return kFolder; }
  std::vector<std::string> Patches() const {
    std::vector<std::string> bodies;
    for (const auto& request : http_->Requests("PATCH", kSettings)) bodies.push_back(*request.body);
    return bodies;
  }
  const std::vector<std::chrono::milliseconds>& pauses() const { return pauses_; }
  // When each after-game read and write was to happen.
  const std::vector<util::ProgramTime>& scheduled() const { return scheduled_; }
  // Runs before the after-game job `n` (1 the first).
  void BeforeJob(std::function<void(size_t)> hook) { beforeJob_ = std::move(hook); }

 private:
  const std::string kFolder = testing_support::kMemoryFolder;
  testing_support::MemoryFileSystem files_;
  std::shared_ptr<settingsdb::SettingsDB> db_ = testing_support::StoreIn(files_);
  std::shared_ptr<FakeHttp> http_ = std::make_shared<FakeHttp>();
  datadragon::models::ChampionMap champions_;
  std::vector<util::ProgramTime> scheduled_;
  std::function<void(size_t)> beforeJob_;
  std::shared_ptr<background::Games> games_ = std::make_shared<background::Games>(
      db_, std::make_unique<AtOnce>(scheduled_, beforeJob_), [] { return util::ProgramTime(0); });
  std::vector<std::chrono::milliseconds> pauses_;
};

// The sets of the store, each as the evtCastSpell1 it binds ("" for a file
// that is not there, "?" for one that is not a set).
const std::string kUnseenAhead =
    "Ravo did not see this game's champion select, so the key bindings this game ends with will not be stored by "
    "themselves: after the game, type your champion's name, before your next champion select, to store them.\n";
const std::string kUnknownAhead =
    "Ravo did not know this game's champion in champion select, so the key bindings this game ends with will not be "
    "stored by themselves: after the game, type your champion's name, before your next champion select, to store "
    "them.\n";
const std::string kEndedNotStored =
    "This game has ended, and its key bindings were not stored. Type your champion's name now, before your next "
    "champion select, to store the bindings you ended it with.\n";

std::string Cast1Of(Watcher& watcher, const std::string& file) {
  std::optional<std::string> content = watcher.files().Get(watcher.Folder() + "/" + file);
  if (!content) return "";
  keybindings::KeyBindings record;
  if (!json::DecodeWhole(*content, record)) return "?";
  return record.GameEvents.Cast1.text();
}

TEST(Watcher, DecisionsOfOneGame) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> stored;  // file name to the binding of evtCastSpell1
    std::vector<std::string> phases;
    std::vector<std::string> champions;  // the current-champion answers, in order
    std::string out;                     // all that is printed
    std::vector<std::string> patches;    // evtCastSpell1 of each update
    std::string files;                   // the folder afterwards
    std::map<std::string, std::string> after;
  };
  const Case cases[] = {
      {"the first champion select makes the default from the client",
       {},
       {"ChampSelect", "ChampSelect"},
       {"157", "157"},
       "No default key bindings found. Set current key bindings as default.\nSuccessfully set keybindings for Yasuo\n"
       "(your default set: Yasuo has none of its own)\n",
       {"[client]", "[client]"},
       "default.json",
       {{"default.json", "[client]"}}},
      {"an update at every poll, the success line once per champion",
       {{"yasuo.json", "[y]"}, {"default.json", "[d]"}},
       {"ChampSelect", "ChampSelect", "ChampSelect", "ChampSelect"},
       {"0", "157", "157", "145"},
       "Successfully set keybindings for Yasuo\nSuccessfully set keybindings for Kai'Sa\n"
       "(your default set: Kai'Sa has none of its own)\n",
       {"[y]", "[y]", "[d]"},
       "default.json yasuo.json",
       {}},
      {"the end of a game saves under the champion locked in; a champion select after a game ends it",
       {{"default.json", "[d]"}},
       {"Lobby", "ChampSelect", "InProgress", "InProgress", "ChampSelect", "InProgress", "WaitingForStats", "Lobby"},
       // Read once more as each champion select gives way to its game.
       {"36", "36", "36", "36"},
       // Each champion select is told its set, the same champion's too.
       "Successfully set keybindings for Dr. Mundo\n(your default set: Dr. Mundo has none of its own)\n"
       "Saved keybindings for Dr. Mundo\nSuccessfully set keybindings "
       "for Dr. Mundo\nSaved keybindings for Dr. Mundo\n",
       {"[d]", "[client]"},
       "default.json dr. mundo.json",
       {{"dr. mundo.json", "[client]"}}},
      {"an unknown number changes nothing and saves nothing, and the player is told once",
       {{"default.json", "[d]"}},
       {"ChampSelect", "ChampSelect", "InProgress", "Lobby"},
       {"99999", "99999"},
       "Ravo does not know the champion numbered 99999, so it leaves the key bindings as they are.\n" + kUnknownAhead +
           kEndedNotStored,
       {},
       "default.json",
       {}},
      {"a game never seen in champion select saves nothing, and the player is told",
       {},
       {"InProgress", "EndOfGame", "Lobby"},
       {},
       kUnseenAhead + kEndedNotStored,
       {},
       "",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watcher watcher;
    for (const auto& [file, cast1] : c.stored) watcher.Put(file, Written(cast1));
    watcher.http().Then("GET", kSession, Phases(c.phases));
    std::vector<FakeHttp::Answer> champions;
    for (const auto& number : c.champions) champions.push_back({200, number, ""});
    watcher.http().Then("GET", kChampion, champions);

    testing::internal::CaptureStdout();
    std::string error = watcher.Run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_EQ(error, "Error performing GetGameSession request: GET https://127.0.0.1:1/lol-gameflow/v1/session: "
                     "no answer set");
    std::vector<std::string> patches;
    for (const auto& cast1 : c.patches) patches.push_back(Written(cast1));
    EXPECT_EQ(watcher.Patches(), patches);
    EXPECT_EQ(watcher.Files(), c.files);
    for (const auto& [file, cast1] : c.after) EXPECT_EQ(watcher.File(file), Written(cast1)) << file;
  }
}

TEST(Watcher, AWatcherBuiltAgainDuringAGameStillSavesIt) {
  // The state of the game belongs to the game: a watcher built again (a
  // failed answer, a client restarted) goes on where the last one was. Each
  // run is one watcher, until its queued session answers run out.
  struct Run {
    std::vector<std::string> phases;
    std::vector<FakeHttp::Answer> champions;  // queued before the standing answer
  };
  struct Case {
    const char* what;
    std::vector<Run> runs;
    std::string told;   // after the success line
    std::string yasuo;  // yasuo.json afterwards
  };
  const FakeHttp::Answer yasuo{200, "157", ""};
  const FakeHttp::Answer reset{200, "", "connection reset"};
  // (The state's own tests go through every case; this one is the loop's.)
  const Case cases[] = {
      {"built again in the middle of a champion select whose champion is read again",
       {{{"ChampSelect"}, {yasuo}}, {{"ChampSelect"}, {reset}}, {{"ChampSelect", "InProgress", "EndOfGame"}, {yasuo}}},
       "Successfully set keybindings for Yasuo\n(your default set: Yasuo has none of its own)\nSaved keybindings "
       "for Yasuo\n",
       Written("[client]")},
      // Another champion may have been swapped in: the game is nobody's.
      {"built again in the middle of a champion select, its reads of the champion failing until the game",
       {{{"ChampSelect"}, {yasuo}}, {{"ChampSelect"}, {reset, reset}}, {{"InProgress", "EndOfGame"}, {}}},
       "This game's champion could not be read in champion select (the client did not answer), so the key "
       "bindings this game ends with will not be stored by themselves: after the game, type your champion's name, "
       "before your next champion select, to store them.\n"
       "The key bindings of this game's champion were not applied in champion select (the champion locked in "
       "could not be read: the client did not answer), so this game's bindings were not stored. Type your "
       "champion's name now, before your next champion select, to store the bindings you ended it with.\n",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watcher watcher;
    watcher.http().Always("GET", kChampion, reset);
    testing::internal::CaptureStdout();
    for (const Run& run : c.runs) {
      watcher.http().Then("GET", kSession, Phases(run.phases));
      watcher.http().Then("GET", kChampion, run.champions);
      watcher.Run();
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "No default key bindings found. Set current key bindings as default.\n"
              "Successfully set keybindings for Yasuo\n(your default set: Yasuo has none of its own)\n" +
                  c.told);
    EXPECT_EQ(watcher.File("yasuo.json"), c.yasuo.empty() ? "(none)" : c.yasuo);

    // Said once: the next game without a champion select stores nothing,
    // and says so.
    testing::internal::CaptureStdout();
    watcher.http().Then("GET", kSession, Phases({"InProgress", "Lobby"}));
    watcher.Run();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kUnseenAhead + kEndedNotStored);
  }
}

TEST(Watcher, OnlyASetThePlayerChoseIsStoredOrSent) {
  // Each case: a champion select for Yasuo whose stored set is "[y]" (a
  // default "[d]" too), one game, and what the client's answers do to it.
  const FakeHttp::Answer error500{500, R"({"errorCode":"RPC_ERROR","httpStatus":500,"message":"Error"})", ""};
  const FakeHttp::Answer error503{503, R"({"errorCode":"RPC_ERROR","httpStatus":503})", ""};
  struct Case {
    const char* what;
    std::vector<FakeHttp::Answer> patches;  // before the standing 200
    std::vector<FakeHttp::Answer> reads;    // of the client's bindings, before the standing "[client]"
    std::string yasuo;                      // evtCastSpell1 of yasuo.json afterwards
    std::string out;
    std::string log;                        // a line the log holds
  };
  const Case cases[] = {
      {"every update refused: the game's bindings are not stored over a set never applied, and the player is told in "
       "champion select",
       {error500, error500, error500},
       {},
       "[y]",
       "Yasuo's set could not be put in the client (the client answered 500); Ravo tries again every second until "
       "the game starts.\n"
       "The key bindings of Yasuo were not applied in champion select (the client answered 500), so the key bindings "
       "this game ends with will not be stored by themselves: after the game, type Yasuo, before your next champion "
       "select, to store them.\n"
       "The key bindings of Yasuo were not applied in champion select (the client answered 500), so this game's "
       "bindings were not stored over them. Type Yasuo now, before your next champion select, to store the bindings "
       "you ended it with.\n",
       "unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: 500\n"},
      {"one update accepted among refused ones: applied",
       {error500, {200, "{}", ""}, error500},
       {},
       "[client]",
       "Yasuo's set could not be put in the client (the client answered 500); Ravo tries again every second until "
       "the game starts.\nSuccessfully set keybindings for Yasuo\nSaved keybindings for Yasuo\n",
       "unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: 500\n"},
      {"every after-game read answered with an error object: nothing stored, and the player told what to do",
       {},
       {error503, error503, error503, error503},
       "[y]",
       "Successfully set keybindings for Yasuo\nThe key bindings Yasuo ended this game with were not stored, "
       "because they could not be read: the client answered 503. Type Yasuo now, before your next champion select, "
       "to store the bindings you ended it with.\n",
       "failed to get after-game keybindings for Yasuo: Error performing GetKeyBindings request: GET "
       "https://127.0.0.1:1/lol-game-settings/v1/input-settings: the client answered 503\n"},
      {"an after-game read that holds no bindings at all is tried again",
       {},
       {{200, R"({"GameEvents":{}})", ""}},
       "[client]",
       "Successfully set keybindings for Yasuo\nSaved keybindings for Yasuo\n",
       "failed to get after-game keybindings for Yasuo: Error decoding KeyBindings object from GetGameSettings "
       "response: none of the 28 spell events is bound, which no real client's set is (trying again in 2 s)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watcher watcher;
    watcher.Put("yasuo.json", Written("[y]"));
    watcher.Put("default.json", Written("[d]"));
    watcher.http().Then("GET", kSession, Phases({"ChampSelect", "ChampSelect", "ChampSelect", "InProgress", "Lobby"}));
    watcher.http().Always("GET", kChampion, {200, "157", ""});
    watcher.http().Then("PATCH", kSettings, c.patches);
    watcher.http().Then("GET", kSettings, c.reads);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    watcher.Run();
    std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
    EXPECT_NE(log.find(c.log), std::string::npos) << log;
    // The cause is logged with the first failure of a champion select only.
    size_t withCause = 0;
    for (size_t at = log.find("champion Yasuo: "); at != std::string::npos; at = log.find("champion Yasuo: ", at + 1)) {
      ++withCause;
    }
    EXPECT_LE(withCause, 1u) << log;
    EXPECT_EQ(Cast1Of(watcher, "yasuo.json"), c.yasuo);
    EXPECT_EQ(Cast1Of(watcher, "default.json"), "[d]");
  }
}

TEST(Watcher, NoDefaultIsMadeFromAnErrorAnswer) {
  Watcher watcher;
  watcher.http().Then("GET", kSession, Phases({"ChampSelect", "InProgress", "Lobby"}));
  watcher.http().Always("GET", kChampion, {200, "157", ""});
  watcher.http().Then("GET", kSettings, {{500, R"({"errorCode":"RPC_ERROR","httpStatus":500})", ""}});
  testing::internal::CaptureStdout();
  watcher.Run();
  // The watcher goes on: the game is told as not stored.
  const std::string because = "the default set could not be made: the client answered 500";
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "The key bindings of Yasuo were not applied in champion select (" + because +
                "), so the key bindings this game ends with will not be stored by themselves: after the game, type "
                "Yasuo, before your next champion select, to store them.\n"
                "The key bindings of Yasuo were not applied in champion select (" + because +
                "), so this game's bindings were not stored over them. Type Yasuo now, before your next champion "
                "select, to store the bindings you ended it with.\n");
  EXPECT_EQ(watcher.Files(), "");
  EXPECT_EQ(watcher.Patches(), std::vector<std::string>{});
}

TEST(Watcher, ADamagedSetIsToldInPlainWordsAndLeftAsItIs) {
  // Kai'Sa's file cannot be read: the default stands in for it, the player
  // reads why in plain words and the log has the parser's text, the watcher
  // goes on (built again, it says nothing more), and the file is left as it
  // is, the game's bindings stored over nothing.
  Watcher watcher;
  watcher.Put("default.json", Written("[d]"));
  watcher.Put("kai'sa.json", "{damaged");
  watcher.http().Then("GET", kSession, Phases({"ChampSelect", "ChampSelect"}));
  watcher.http().Always("GET", kChampion, {200, "145", ""});
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const std::string unreadable = "unable parse data file into champion key bindings: " +
                                 util::ShownPath(watcher.Folder() + "/kai'sa.json") +
                                 ": invalid character 'd' looking for beginning of object key string";
  watcher.Run();
  watcher.http().Then("GET", kSession, Phases({"ChampSelect", "InProgress", "Lobby"}));
  watcher.http().Always("GET", kSettings, {200, Bindings("[F12]"), ""});
  watcher.Run();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "kai'sa.json cannot be read (it is damaged, not a whole set), so Kai'Sa gets the default set in this "
            "champion select. Type delete Kai'Sa to remove the file (undo Kai'Sa brings it back).\n"
            "The key bindings of Kai'Sa were not applied in champion select (kai'sa.json cannot be read: it is "
            "damaged, not a whole set), so the key bindings this game ends with will not be stored by themselves: "
            "after the game, type Kai'Sa, before your next champion select, to store them.\n"
            "The key bindings of Kai'Sa were not applied in champion select (kai'sa.json cannot be read: it is "
            "damaged, not a whole set), so this game's bindings were not stored over them. Type Kai'Sa now, before "
            "your next champion select, to store the bindings you ended it with.\n");
  // The technical reason is the log's, beside the sentence.
  EXPECT_NE(log.find(unreadable), std::string::npos) << log;
  EXPECT_EQ(log.find("background loop failed"), std::string::npos) << log;
  EXPECT_EQ(watcher.Patches(), (std::vector<std::string>{Written("[d]"), Written("[d]"), Written("[d]")}));
  EXPECT_EQ(watcher.File("kai'sa.json"), "{damaged");
}

TEST(Watcher, AClientThatRefusesTheTokenIsFoundAgain) {
  // A client restarted on the same port refuses the old token: the loop
  // ends, so that the supervisor finds the client again, whichever request
  // met the refusal.
  struct Case {
    const char* what;
    const char* method;
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"the session", "GET", kSession, 401},
      {"the champion locked in", "GET", kChampion, 403},
      {"the update", "PATCH", kSettings, 401},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Watcher watcher;
    watcher.Put("default.json", Written("[d]"));
    watcher.http().Always("GET", kSession, Session("ChampSelect"));
    watcher.http().Always("GET", kChampion, {200, "157", ""});
    watcher.http().Always(c.method, c.path, {c.status, R"({"errorCode":"RPC_ERROR","message":"Unauthorized"})", ""});
    testing::internal::CaptureStderr();
    std::string error = watcher.Run();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(error.find(std::to_string(c.status)), std::string::npos) << error;
  }
}

// When and how often a failed write is tried again is AfterGameSaves'
// (its table); here, that a try is carried out at its time, and stores.
TEST(Watcher, AnAfterGameWriteThatFailsIsCarriedOutAgainAtItsTime) {
  using std::chrono::seconds;
  Watcher watcher;
  watcher.Put("default.json", Written("[d]"));
  watcher.http().Then("GET", kSession, Phases({"ChampSelect", "InProgress", "Lobby"}));
  watcher.http().Always("GET", kChampion, {200, "157", ""});
  const std::string file = watcher.Folder() + "/yasuo.json";
  // The disk is full for the first write after the game (job 2), and has
  // room again for the second (job 3).
  watcher.BeforeJob([&](size_t job) {
    watcher.files().FailOn("write", file, job == 3 ? "" : "No space left on device");
  });
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  watcher.Run();
  std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Successfully set keybindings for Yasuo\n(your default set: Yasuo has none of its own)\n"
            "Saved keybindings for Yasuo\n");
  // The read, the first write at once, the second 5 s later.
  EXPECT_EQ(watcher.scheduled(), (std::vector<util::ProgramTime>{seconds(5), seconds(0), seconds(5)}));
  EXPECT_NE(log.find("failed to save after-game keybindings for Yasuo: unable to store Yasuo's set: write " +
                     watcher.Folder() + "/yasuo.json: No space left on device (trying again in 5 s)\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(watcher.File("yasuo.json"), Written("[client]"));
}

TEST(Watcher, PausesBetweenQuestions) {
  Watcher watcher;
  watcher.http().Then("GET", kSession, Phases({"ChampSelect", "InProgress", "Lobby"}));
  watcher.http().Always("GET", kChampion, {200, "0", ""});
  watcher.Run();
  using std::chrono::seconds;
  EXPECT_EQ(watcher.pauses(), (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(10)}));
}

TEST(RebuildPacer, DoublesUpToFifteenSecondsAndStartsAgainAfterAHealthyLoop) {
  using std::chrono::seconds;
  util::ProgramTime clock{};
  std::vector<std::chrono::milliseconds> pauses;
  background::Runtime runtime;
  runtime.now = [&] { return clock; };
  runtime.sleep = [&](std::chrono::milliseconds pause) {
    pauses.push_back(pause);
    clock += pause;
  };
  background::RebuildPacer pacer(runtime);
  // Loops that fail at once, then one that ran for a minute, then one more.
  for (int loop = 0; loop < 7; ++loop) {
    pacer.Started();
    if (loop == 5) clock += std::chrono::minutes(1);
    pacer.Wait();
  }
  EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(15),
                                                             seconds(1), seconds(2)}));
}

}  // namespace
