// The after-game saves: the bindings a game ended with, read from the client
// after a pause and stored under its champion. GameState begins one for each
// game played with its champion's set applied, and hands each its answers;
// like GameState, no request, thread or clock is inside. The promise it
// keeps:
//
// - The read comes kAfterGamePause after the game's end, or at once when the
//   next champion is locked in (whose update waits for it, at most
//   kReadBeforeUpdate); a read that an update overtook is never stored, and
//   the player is told at once.
// - A read that fails is tried again after 2, 5 and 8 s, never past the next
//   lock-in, then told with what the player can do.
// - A write that fails is tried again after 5 s, 30 s and 2 minutes, never
//   over a set stored since, then given up and told.
// - Quitting keeps the pause as far as its deadline allows, tries a write
//   waiting for its next try at once, and tells what is not done by the
//   deadline.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "background/game_events.h"

namespace background {

// What the player can do about a game whose bindings were not stored, while
// the client still holds the bindings it ended with: type `name` now.
std::string TypeNow(const std::string& name);

class AfterGameSaves {
 public:
  // A game of `champion` ended at `now`. `lock` names the lock-in that led
  // into it, handed back once the save no longer needs the champion kept;
  // `sent`, the champion's own set as sent in its champion select.
  void Begin(const std::string& champion, uint64_t lock, std::optional<keybindings::KeyBindings> sent,
             util::ProgramTime now, std::vector<Action>& actions);
  // The next champion is locked in at `now`: a read still in its pause is
  // made now. Whether a read is under way, which the next update waits for.
  bool NextLocked(util::ProgramTime now, std::vector<Action>& actions);
  // The wait for the reads is over, and the set of `next` goes out now: a
  // read not answered yet is never stored.
  void Overtaken(const std::string& next, std::vector<Action>& actions);
  // The answer of a read, and of a write. Each gives the lock-in a save let
  // go of, if any (see Begin).
  std::optional<uint64_t> On(const AfterGameRead& read, util::ProgramTime now, std::vector<Action>& actions);
  std::optional<uint64_t> On(const Written& written, util::ProgramTime now, std::vector<Action>& actions);
  // The player quits: the saves are to be done by `deadline`, and a failure
  // is no longer tried again.
  void QuitBy(util::ProgramTime deadline);
  // Quitting, at `now`: each save under way is told, and done as early as
  // the deadline requires.
  void Finish(util::ProgramTime now, std::vector<Action>& actions);
  // Quitting's deadline has come: what is not done is given up.
  void Deadline(std::vector<Action>& actions);

  // The champions whose saves are under way.
  std::vector<std::string> Champions() const;
  // Whether a read has not been answered yet.
  bool Reading() const;

 private:
  struct Save {
    enum class Stage { kPause, kWriting, kWaitingToRetry };
    std::string champion;
    uint64_t lock = 0;
    Stage stage = Stage::kPause;
    util::ProgramTime readAt{};
    bool overtaken = false;   // an update went out before its read was answered
    bool nextLocked = false;  // the next champion was locked in during its read
    std::optional<keybindings::KeyBindings> sent;
    size_t readTries = 0;  // failed reads tried again
    std::optional<keybindings::KeyBindings> bindings;
    bool written = false;         // a write was tried
    uint64_t fileGeneration = 0;  // before the first write
    size_t retries = 0;
  };

  // Tells that the save `id` was given up, and why: `why` as the player
  // reads it; `detail`, for the log.
  void givenUp(uint64_t id, const std::string& why, std::vector<Action>& actions, std::string detail = {});

  std::map<uint64_t, Save> saves_;
  uint64_t next_ = 1;
  std::optional<util::ProgramTime> quitBy_;
};

}  // namespace background
