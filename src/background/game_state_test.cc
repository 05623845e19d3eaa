#include "background/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/json.h"

namespace {

using background::Event;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Events, as the watcher hands them over.
Event Phase(const std::string& text, int64_t gameId = 0) {
  game::Game session;
  session.Phase = text;
  return background::PhaseSeen{session.GetPhase(), gameId};
}
Event Locked(const std::string& name) { return background::ChampionLocked{name}; }
Event NoneLocked() { return background::ChampionLocked{std::nullopt}; }
Event Applied(const std::string& name) { return background::SetApplied{name}; }
// An update the client refused.
Event Refused(const std::string& name) {
  return background::SetNotApplied{name, "the client answered 500 Busy",
                                   "PatchKeyBindings response code is not 200: 500 Busy"};
}
// A set that could not even be chosen: its file cannot be read.
Event Unreadable(const std::string& name, const std::string& file) {
  return background::SetNotApplied{name, file + " cannot be read (damaged)", ""};
}
keybindings::KeyBindings Set(const std::string& cast1) {
  keybindings::KeyBindings record;
  EXPECT_TRUE(json::DecodeWhole("{\"GameEvents\":{\"evtCastSpell1\":\"" + cast1 + "\"}}", record));
  return record;
}
Event Read(uint64_t save, const std::string& cast1) { return background::AfterGameRead{save, Set(cast1)}; }
Event ReadFailed(uint64_t save) { return background::AfterGameRead{save, util::Fail("the client answered 503")}; }
Event Wrote(uint64_t save, uint64_t generation = 0) { return background::Written{save, {}, generation, false}; }
Event WriteFailed(uint64_t save, uint64_t generation = 0) {
  return background::Written{save, util::Fail("write /x/yasuo.json: No space left on device"), generation, false};
}
Event Superseded(uint64_t save, uint64_t generation) {
  return background::Written{save, util::Fail("unable to store Yasuo's set: it was stored anew meanwhile, and that "
                                              "newer set stays"),
                             generation, true};
}
Event Quit(int64_t deadlineSeconds) { return background::Quit{seconds(deadlineSeconds)}; }

// What the state says, as text: "send Yasuo", "read #1 Yasuo at 15s",
// "store #1 Yasuo [x] at 20s if 3", "tell: ...", "log: ...".
std::string Text(const background::Action& action) {
  auto at = [](util::ProgramTime time) {
    return time.count() % 1000 == 0 ? std::to_string(time.count() / 1000) + "s" : std::to_string(time.count()) + "ms";
  };
  if (const auto* send = std::get_if<background::SendSet>(&action)) return "send " + send->champion;
  if (const auto* read = std::get_if<background::ReadBindings>(&action)) {
    return "read #" + std::to_string(read->save) + " " + read->champion + " at " + at(read->at);
  }
  if (const auto* store = std::get_if<background::StoreBindings>(&action)) {
    std::string text = "store #" + std::to_string(store->save) + " " + store->champion + " " +
                       store->bindings.GameEvents.Cast1.text() + " at " + at(store->at);
    if (store->onlyIfGeneration) text += " if " + std::to_string(*store->onlyIfGeneration);
    return text;
  }
  if (const auto* tell = std::get_if<background::Tell>(&action)) return "tell: " + tell->sentence;
  return "log: " + std::get<background::Log>(action).line;
}

// One event at a time, in program seconds.
struct Step {
  double at;
  Event event;
};

std::vector<std::string> Play(const std::vector<Step>& steps) {
  background::GameState state;
  std::vector<std::string> actions;
  for (const Step& step : steps) {
    milliseconds at(static_cast<int64_t>(step.at * 1000));
    for (const auto& action : state.On(step.event, at)) actions.push_back(Text(action));
  }
  return actions;
}

const std::string kSuccess = "tell: Successfully set keybindings for Yasuo\n";
const std::string kSaved = "tell: Saved keybindings for Yasuo\n";

TEST(GameState, TheLifeOfOneGame) {
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"a game played with its set applied is stored under its champion 5 s after its end",
       {{0, Phase("Lobby")}, {10, Phase("ChampSelect")}, {10, NoneLocked()}, {11, Locked("Yasuo")},
        {11, Applied("Yasuo")}, {12, Locked("Yasuo")}, {12, Applied("Yasuo")}, {20, Phase("InProgress", 7)},
        {22, Phase("InProgress", 7)}, {30, Phase("EndOfGame", 7)}, {35, Read(1, "[end]")}, {35, Wrote(1)}},
       {"send Yasuo", kSuccess, "send Yasuo", "read #1 Yasuo at 35s", "store #1 Yasuo [end] at 35s", kSaved}},
      {"the success line once per champion, and again for a watcher built anew",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {1, Locked("Ahri")},
        {1, Applied("Ahri")}, {2, Locked("Yasuo")}, {2, Applied("Yasuo")}, {3, background::WatcherBuilt{}},
        {3, Phase("ChampSelect")}, {3, Locked("Yasuo")}, {3, Applied("Yasuo")}},
       {"send Yasuo", kSuccess, "send Ahri", "tell: Successfully set keybindings for Ahri\n", "send Yasuo", kSuccess,
        "send Yasuo", kSuccess}},
      {"a game never seen in champion select stores nothing",
       {{0, Phase("InProgress", 7)}, {10, Phase("EndOfGame", 7)}, {20, Phase("Lobby")}},
       {}},
      {"a game whose end is not seen before the next champion select stores nothing",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {10, Phase("InProgress", 7)},
        {20, Phase("ChampSelect")}, {20, NoneLocked()}, {30, Phase("Lobby")}},
       {"send Yasuo", kSuccess}},
      {"every update refused: the game stores nothing over a set never applied, and the player is told",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Refused("Yasuo")}, {1, Locked("Yasuo")},
        {1, Refused("Yasuo")}, {10, Phase("InProgress", 7)}, {20, Phase("EndOfGame", 7)}},
       {"send Yasuo", "log: unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: "
                      "500 Busy",
        "send Yasuo", "log: unable to set keybindings to champion Yasuo",
        "tell: The key bindings of Yasuo were not applied in champion select (the client answered 500 Busy), so this "
        "game's bindings were not stored over them."}},
      {"one update accepted among refused ones: applied",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Refused("Yasuo")}, {1, Locked("Yasuo")},
        {1, Applied("Yasuo")}, {2, Locked("Yasuo")}, {2, Refused("Yasuo")}, {10, Phase("InProgress", 7)},
        {20, Phase("Lobby")}},
       {"send Yasuo", "log: unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: "
                      "500 Busy",
        "send Yasuo", kSuccess, "send Yasuo", "log: unable to set keybindings to champion Yasuo",
        "read #1 Yasuo at 25s"}},
      {"a swap onto a champion whose file cannot be read: the game is neither champion's",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {1, Locked("Kai'Sa")},
        {1, Unreadable("Kai'Sa", "kai'sa.json")}, {5, Phase("ChampSelect")}, {5, Locked("Kai'Sa")},
        {5, Unreadable("Kai'Sa", "kai'sa.json")}, {10, Phase("InProgress", 7)}, {20, Phase("Lobby")}},
       {"send Yasuo", kSuccess, "send Kai'Sa", "send Kai'Sa",
        "tell: The key bindings of Kai'Sa were not applied in champion select (kai'sa.json cannot be read "
        "(damaged)), so this game's bindings were not stored over them."}},
      {"a watcher built again between lock-in and the game still saves it",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {5, background::WatcherBuilt{}},
        {6, Phase("InProgress", 7)}, {10, Phase("EndOfGame", 7)}},
       {"send Yasuo", kSuccess, "read #1 Yasuo at 15s"}},
      {"a client that lost the game for a moment: its real end is saved too, and only its own game",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {10, Phase("InProgress", 7)},
        {20, Phase("", 7)}, {25, Read(1, "[mid]")}, {25, Wrote(1)}, {26, background::WatcherBuilt{}},
        {26, Phase("InProgress", 7)}, {40, Phase("EndOfGame", 7)}, {45, Read(2, "[late]")}, {45, Wrote(2)},
        {50, Phase("InProgress", 8)}, {60, Phase("EndOfGame", 8)}},
       {"send Yasuo", kSuccess, "read #1 Yasuo at 25s", "store #1 Yasuo [mid] at 25s", kSaved,
        "read #2 Yasuo at 45s", "store #2 Yasuo [late] at 45s", kSaved}},
      {"the after-game read fails: the champion stays for the next end without a champion select",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {10, Phase("InProgress", 7)},
        {20, Phase("Lobby")}, {25, ReadFailed(1)}, {30, Phase("InProgress", 8)}, {40, Phase("Lobby")}},
       {"send Yasuo", kSuccess, "read #1 Yasuo at 25s",
        "log: failed to get after-game keybindings for Yasuo: the client answered 503\n", "read #2 Yasuo at 45s"}},
      {"a new champion select forgets a champion whose save failed",
       {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")}, {10, Phase("InProgress", 7)},
        {20, Phase("Lobby")}, {25, ReadFailed(1)}, {30, Phase("ChampSelect")}, {30, Locked("Kai'Sa")},
        {30, Unreadable("Kai'Sa", "kai'sa.json")}, {40, Phase("InProgress", 8)}, {50, Phase("Lobby")}},
       {"send Yasuo", kSuccess, "read #1 Yasuo at 25s",
        "log: failed to get after-game keybindings for Yasuo: the client answered 503\n", "send Kai'Sa",
        "tell: The key bindings of Kai'Sa were not applied in champion select (kai'sa.json cannot be read "
        "(damaged)), so this game's bindings were not stored over them."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Play(c.steps), c.actions);
  }
}

TEST(GameState, AWriteThatFailsIsTriedAgainNeverOverASetStoredSince) {
  const std::vector<Step> game = {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")},
                                  {10, Phase("InProgress", 7)}, {20, Phase("Lobby")},  {25, Read(1, "[end]")},
                                  {25, WriteFailed(1, 3)}};
  const std::vector<std::string> gameActions = {
      "send Yasuo", kSuccess, "read #1 Yasuo at 25s", "store #1 Yasuo [end] at 25s",
      "log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left on device (trying "
      "again in 5 s)\n",
      "store #1 Yasuo [end] at 30s if 3"};
  const std::string notStored =
      "tell: The key bindings Yasuo ended this game with were not stored in yasuo.json: write /x/yasuo.json: No "
      "space left on device";
  struct Case {
    const char* what;
    std::vector<Step> then;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"the second try succeeds", {{30, Wrote(1, 3)}}, {kSaved}},
      {"every try fails: given up after about two minutes, and told",
       {{30, WriteFailed(1, 3)}, {60, WriteFailed(1, 3)}, {180, WriteFailed(1, 3)}},
       {"log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left on device "
        "(trying again in 30 s)\n",
        "store #1 Yasuo [end] at 60s if 3",
        "log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left on device "
        "(trying again in 120 s)\n",
        "store #1 Yasuo [end] at 180s if 3", notStored}},
      {"the player stored the set at the console meanwhile: that newer set stays",
       {{30, Superseded(1, 3)}},
       {"tell: The key bindings Yasuo ended this game with were not stored in yasuo.json: unable to store Yasuo's "
        "set: it was stored anew meanwhile, and that newer set stays"}},
      {"the player quits while the write waits for its next try: it is tried at once, and is the last",
       {{27, Quit(37)}, {27, WriteFailed(1, 3)}},
       {"tell: Finishing the after-game save of Yasuo before closing...", "store #1 Yasuo [end] at 27s if 3",
        notStored}},
      {"the player quits, and the last try succeeds", {{27, Quit(37)}, {27, Wrote(1, 3)}},
       {"tell: Finishing the after-game save of Yasuo before closing...", "store #1 Yasuo [end] at 27s if 3",
        kSaved}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Step> steps = game;
    steps.insert(steps.end(), c.then.begin(), c.then.end());
    std::vector<std::string> actions = gameActions;
    actions.insert(actions.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(Play(steps), actions);
  }
}

TEST(GameState, QuittingFinishesTheSavesUnderWay) {
  const std::vector<Step> game = {{0, Phase("ChampSelect")}, {0, Locked("Yasuo")}, {0, Applied("Yasuo")},
                                  {10, Phase("InProgress", 7)}};
  const std::string finishing = "tell: Finishing the after-game save of Yasuo before closing...";
  struct Case {
    const char* what;
    std::vector<Step> then;
    std::vector<std::string> actions;
  };
  const Case cases[] = {
      {"within the after-game pause, with time enough: the pause is kept",
       {{20, Phase("Lobby")}, {22, Quit(32)}, {25, Read(1, "[end]")}, {25, Read(1, "[asked again]")},
        {25, Wrote(1)}},
       {"read #1 Yasuo at 25s", finishing, "read #1 Yasuo at 25s", "store #1 Yasuo [end] at 25s", kSaved}},
      {"a window closed within the pause, 4 s given: the read comes early enough to be stored",
       {{20, Phase("Lobby")}, {21, Quit(25)}, {23.5, Read(1, "[end]")}, {23.6, Wrote(1)}},
       {"read #1 Yasuo at 25s", finishing, "read #1 Yasuo at 23500ms", "store #1 Yasuo [end] at 23500ms", kSaved}},
      {"the deadline comes first: the player is told what was not stored",
       {{20, Phase("Lobby")}, {21, Quit(25)}, {25, background::Deadline{}}},
       {"read #1 Yasuo at 25s", finishing, "read #1 Yasuo at 23500ms",
        "tell: The key bindings Yasuo ended this game with were not stored in yasuo.json: Ravo was closed before it "
        "could store them"}},
      {"in the middle of a game: its end will not be stored, and the player is told",
       {{15, Quit(25)}, {25, background::Deadline{}}},
       {"tell: Ravo closes while a game of Yasuo is in progress, so the bindings it ends with will not be stored."}},
      {"a game whose end comes while Ravo closes is saved all the same",
       {{15, Quit(25)}, {16, Phase("Lobby")}},
       {"tell: Ravo closes while a game of Yasuo is in progress, so the bindings it ends with will not be stored.",
        "read #1 Yasuo at 21s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Step> steps = game;
    steps.insert(steps.end(), c.then.begin(), c.then.end());
    std::vector<std::string> actions = {"send Yasuo", kSuccess};
    actions.insert(actions.end(), c.actions.begin(), c.actions.end());
    EXPECT_EQ(Play(steps), actions);
  }
  // Nothing under way: nothing to say.
  EXPECT_EQ(Play({{0, Phase("Lobby")}, {1, Quit(11)}, {11, background::Deadline{}}}), std::vector<std::string>{});
}

}  // namespace
