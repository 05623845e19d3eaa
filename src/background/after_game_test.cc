/*
 * Plays scripted timelines against AfterGameSaves alone, with no client, file or real clock. A
 * step gives a time, an input and the lines it should bring about; the Saves adapter turns the
 * input into calls on the class and returns the resulting actions. The cases build on a shared
 * opening in which a game has just ended, and then take the read, the write or quitting down
 * different paths. Since the times are part of the expected lines, a changed pause constant shows
 * up here as a failed step.
 */
#include "background/after_game.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "game_steps.h"

namespace {

using game_steps::kFinishing;
using game_steps::kSaved;
using game_steps::Quit;
using game_steps::Read;
using game_steps::ReadFailed;
using game_steps::ReadFailedLog;
using game_steps::WriteFailed;
using game_steps::Wrote;

// What GameState hands the saves: a game of a champion ended (its lock-in
// is the first), the next champion locked in, the wait for the reads over
// (the set of `next` goes out), and the answers.
struct Ended {
  std::string champion;
};
struct NextLocked {};
struct Overtaken {
  std::string next;
};
using Input = std::variant<Ended, NextLocked, Overtaken, background::Event>;
// One event, at a time in program seconds, and what it makes happen.
struct Step {
  double at;
  Input event;
  // Left empty where the input should be ignored, such as a second answer to a read already taken.
  std::vector<std::string> says = {};
};

// The saves, as GameState drives them: the lock-in a save lets go of is
// said as "let go of lock-in N".
class Saves {
 public:
  // Stands in for the owner of the saves: one input becomes the calls the owner would make, and
  // return values are turned into actions so that a script can check them too.
  std::vector<background::Action> On(const Input& input, util::ProgramTime now) {
    std::vector<background::Action> actions;
    std::optional<uint64_t> lock;
    if (const auto* ended = std::get_if<Ended>(&input)) {
      // The lock-in is fixed at 1 and no sent set is given, so these scripts do not cover how a
      // sent set is passed on.
      saves_.Begin(ended->champion, 1, std::nullopt, now, actions);
    } else if (std::holds_alternative<NextLocked>(input)) {
      // The returned flag would otherwise be lost. As an action it reads "await the read" in a
      // script, and its absence shows that no read is pending.
      if (saves_.NextLocked(now, actions)) actions.push_back(background::AwaitRead{});
    } else if (const auto* overtaken = std::get_if<Overtaken>(&input)) {
      saves_.Overtaken(overtaken->next, actions);
    } else {
      const auto& event = std::get<background::Event>(input);
      if (const auto* read = std::get_if<background::AfterGameRead>(&event)) lock = saves_.On(*read, now, actions);
      if (const auto* written = std::get_if<background::Written>(&event)) lock = saves_.On(*written, now, actions);
      if (const auto* quit = std::get_if<background::Quit>(&event)) {
        // The order matters: Finish returns at once when no deadline has been set.
        saves_.QuitBy(quit->deadline);
        saves_.Finish(now, actions);
      }
      if (std::holds_alternative<background::Deadline>(event)) saves_.Deadline(actions);
    }
    // Appended after the save's own actions, which is why this line stands last in the steps that
    // expect it.
    if (lock) actions.push_back(background::Log{"let go of lock-in " + std::to_string(*lock)});
    return actions;
  }

 private:
  background::AfterGameSaves saves_;
};

void Play(const std::vector<Step>& steps) { game_steps::Play<Saves>(steps); }
using game_steps::operator+;

// The game ends at 20 s and the pause is 5 s, so the read is due at 25 s. It is the first save,
// hence #1 in the lines that follow.
const std::vector<Step> kYasuoEnded = {{20, Ended{"Yasuo"}, {"read #1 Yasuo at 25s"}}};
const std::string kLetGo = "log: let go of lock-in 1";

// Covers the ways out of the pause: a retry, a lock-in that brings the read forward, an update
// that overtakes it, and an answer just in time.
TEST(AfterGameSaves, AReadThatFailsIsTriedAgainUntilTheNextLockIn) {
  struct Case {
    const char* what;
    std::vector<Step> then;
  };
  // In the first case a failure at 25 s plus the 2 s pause gives 27 s. In the second the lock-in
  // at 26 s pulls that read forward, and the failure at 26.5 s is final although tries remain. In
  // the third the player is told at 24 s, so the late answer at 51 s brings only a log line and
  // the release. In the last the lock-in at 22 s finds the save writing, so there is nothing to
  // await.
  const Case cases[] = {
      {"a read that fails once is tried again and stored",
       {{25, ReadFailed(1), {ReadFailedLog("2 s"), "read #1 Yasuo at 27s"}},
        {27, Read(1, "[end]"), {"store #1 Yasuo [end] at 27s"}},
        {27, Wrote(1), {kSaved, kLetGo}}}},
      {"a read tried again is made at once at the next lock-in, and not tried after it",
       {{25, ReadFailed(1), {ReadFailedLog("2 s"), "read #1 Yasuo at 27s"}},
        {26, NextLocked{}, {"read #1 Yasuo at 26s", "await the read"}},
        {26.5, ReadFailed(1),
         {ReadFailedLog(),
          "tell: The key bindings Yasuo ended this game with were not stored, because they could not be read: the "
          "client answered 503 Service Unavailable. The next champion's set goes into the client now, so they are "
          "gone from it.",
          kLetGo}}}},
      {"a read that fails after an update overtook it is told once",
       {{21, NextLocked{}, {"read #1 Yasuo at 21s", "await the read"}},
        {24, Overtaken{"Zed"}, {game_steps::kReadGivenUp, game_steps::kYasuoGone}},
        {51, ReadFailed(1), {game_steps::kReadLate, kLetGo}}}},
      {"a read answered at the next lock-in, before the update: stored, and no wait once it is answered",
       {{21, NextLocked{}, {"read #1 Yasuo at 21s", "await the read"}},
        {21.5, Read(1, "[end]"), {"store #1 Yasuo [end] at 21500ms"}},
        {22, NextLocked{}},
        {22, Wrote(1), {kSaved, kLetGo}}}},
  };
  for (const Case& c : cases) {
    // Adds the case's description to a failure message, as the cases share one loop.
    SCOPED_TRACE(c.what);
    Play(kYasuoEnded + c.then);
  }
}

TEST(AfterGameSaves, AWriteThatFailsIsTriedAgainNeverOverASetStoredSince) {
  // The first write fails at 25 s with generation 3, so the next try is due at 30 s on condition
  // that it is still 3. The lock-in is let go at this failure already, and so the cases below do
  // not expect it again.
  const std::vector<Step> game =
      kYasuoEnded +
      std::vector<Step>{{25, Read(1, "[end]"), {"store #1 Yasuo [end] at 25s"}},
                        {25, WriteFailed(1, 3),
                         {"log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left "
                          "on device (trying again in 5 s)\n",
                          "store #1 Yasuo [end] at 30s if 3", kLetGo}}};
  // The player's wording of the error, without the path that the log line carries.
  const std::string notStored =
      "tell: The key bindings Yasuo ended this game with were not stored in yasuo.json: no space left on device.";
  struct Case {
    const char* what;
    std::vector<Step> then;
  };
  // With every try failing, the times run 25 + 5 = 30, 30 + 30 = 60 and 60 + 120 = 180 s, and the
  // failure at 180 s has no pause left. The superseded try answers generation 4 against the 3 it
  // was sent with, so it ends at once although two pauses remain. Quitting at 27 s brings the try
  // of 30 s forward, still on condition of 3, and a failure then is final.
  const Case cases[] = {
      {"the second try succeeds", {{30, Wrote(1, 3), {kSaved}}}},
      {"every try fails: given up after about two minutes, and told",
       {{30, WriteFailed(1, 3),
         {"log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left on device "
          "(trying again in 30 s)\n",
          "store #1 Yasuo [end] at 60s if 3"}},
        {60, WriteFailed(1, 3),
         {"log: failed to save after-game keybindings for Yasuo: write /x/yasuo.json: No space left on device "
          "(trying again in 120 s)\n",
          "store #1 Yasuo [end] at 180s if 3"}},
        {180, WriteFailed(1, 3), {notStored}}}},
      {"the player stored the set at the console meanwhile: that newer set stays",
       {{30, game_steps::Superseded(1, 4),
         {"tell: The key bindings Yasuo ended this game with were not stored in yasuo.json: it was stored anew "
          "meanwhile, and that newer set stays."}}}},
      {"the file was changed during the game: the game is stored over the change, which is kept, and told",
       {{30, background::Event{background::Written{1, {}, 3, true}},
         {kSaved,
          "tell: yasuo.json was changed during the game, so the set the game was played with is stored over that "
          "change, which is kept: history Yasuo lists it, and restore brings it back."}}}},
      {"the player quits while the write waits for its next try: it is tried at once, and is the last",
       {{27, Quit(37), {kFinishing, "store #1 Yasuo [end] at 27s if 3"}}, {27, WriteFailed(1, 3), {notStored}}}},
      {"the player quits, and the last try succeeds",
       {{27, Quit(37), {kFinishing, "store #1 Yasuo [end] at 27s if 3"}}, {27, Wrote(1, 3), {kSaved}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(game + c.then);
  }
}

// Quitting may come before the game's end, within the pause or near the deadline; each should end
// with the bindings stored or the player told.
TEST(AfterGameSaves, QuittingFinishesTheSavesUnderWay) {
  const Input deadline = background::Event{background::Deadline{}};
  struct Case {
    const char* what;
    std::vector<Step> steps;
  };
  // The read must leave 1.5 s before the deadline. With a deadline of 32 s that limit is 30.5 s,
  // later than the planned 25 s, so the pause stands; with 25 s it is 23.5 s, and the read moves
  // there. The first case also answers the read twice, because quitting asked for it again, and
  // the second answer does nothing. In the last case quitting at 19 s finds no save to finish, but
  // its deadline still shortens the pause of the game that ends at 20 s.
  const Case cases[] = {
      {"within the after-game pause, with time enough: the pause is kept",
       kYasuoEnded + std::vector<Step>{{22, Quit(32), {kFinishing, "read #1 Yasuo at 25s"}},
                                       {25, Read(1, "[end]"), {"store #1 Yasuo [end] at 25s"}},
                                       {25, Read(1, "[asked again]")},
                                       {25, Wrote(1), {kSaved, kLetGo}}}},
      {"a window closed within the pause, 4 s given: the read comes early enough to be stored",
       kYasuoEnded + std::vector<Step>{{21, Quit(25), {kFinishing, "read #1 Yasuo at 23500ms"}},
                                       {23.5, Read(1, "[end]"), {"store #1 Yasuo [end] at 23500ms"}},
                                       {23.6, Wrote(1), {kSaved, kLetGo}}}},
      {"the deadline comes first: the player is told what was not stored",
       kYasuoEnded + std::vector<Step>{{21, Quit(25), {kFinishing, "read #1 Yasuo at 23500ms"}},
                                       {25, deadline,
                                        {"tell: The key bindings Yasuo ended this game with were not stored in "
                                         "yasuo.json: Ravo was closed before it could store them."}}}},
      {"a game that ends once the player has quit is read before the deadline, and a failed read is not tried again",
       {{19, Quit(25)},
        {20, Ended{"Yasuo"}, {"read #1 Yasuo at 23500ms"}},
        {23.5, ReadFailed(1),
         {ReadFailedLog(),
          "tell: The key bindings Yasuo ended this game with were not stored, because they could not be read: the "
          "client answered 503 Service Unavailable. Type Yasuo now, before your next champion select, to store the "
          "bindings you ended it with.",
          kLetGo}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Play(c.steps);
  }
}

}  // namespace
