// A game's life, as one state machine: what the watcher learns goes in as
// events, what is to be done comes out as actions. No request, thread or
// clock is inside: the time of each event is given, and an action that is to
// happen later says when. The promise it keeps:
//
// - A game's bindings are stored only under the champion locked in when it
//   started, and only when the client accepted, in that champion select, an
//   update carrying that champion's set (its own, or the default).
// - A game played without its set applied stores nothing, and the player is
//   told why.
// - The bindings a game ended with are read a pause after its end; a write
//   that fails is tried again after 5 s, 30 s and 2 minutes, never over a set
//   stored since, and when it is given up the player is told why.
// - A watcher built again (a client restarted, a failed answer) goes on
//   where the last one was: the state belongs to the game.
// - A client that loses the game for a moment says "no game" until it finds
//   it again: a save runs then, and when the same game (the same id) is seen
//   in progress again, its champion comes back, so its real end is saved too.
// - Quitting finishes the saves under way: a write waiting for its next try
//   is tried at once, and what cannot be done by the deadline is told.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "game/game.h"
#include "keybindings/binding.h"
#include "util/clock.h"
#include "util/error.h"

namespace background {

// The pause between a game's end and the read of the bindings it ended with.
inline constexpr std::chrono::seconds kAfterGamePause{5};
// The pauses before each new try of an after-game save whose write failed
// (a full disk, a folder locked for a moment): about two minutes in all.
inline constexpr std::chrono::seconds kAfterGameRetryPauses[] = {std::chrono::seconds(5), std::chrono::seconds(30),
                                                                 std::chrono::seconds(120)};
// What quitting leaves, before its deadline, for reading a game's bindings
// and writing them.
inline constexpr std::chrono::milliseconds kQuitReadAndWrite{1500};

// Events.

// The watcher saw the client's game-flow phase, and the game's id (0 when the
// client gives none).
struct PhaseSeen {
  game::Phase phase = game::Phase_NO_GAME;
  int64_t gameId = 0;
};
// A champion-select poll: the champion locked in; nothing while none is (or
// for a number the champion list lacks).
struct ChampionLocked {
  std::optional<std::string> name;
};
// The client accepted (200) an update carrying the champion's set.
struct SetApplied {
  std::string champion;
};
// The champion's set did not reach the client. `because` says why, as the
// player reads it; `refusal` is the failure of an update the client refused,
// for the log (empty when no set could be chosen to send).
struct SetNotApplied {
  std::string champion;
  std::string because;
  std::string refusal;
};
// A watcher was built anew: its first success line is shown again.
struct WatcherBuilt {};
// The read of the bindings after a game, for the save `save`.
struct AfterGameRead {
  uint64_t save = 0;
  util::Result<keybindings::KeyBindings> bindings;
};
// A write of the save `save`: `generation` is the champion's file's
// generation in the store just before it (see SettingsDB::Generation);
// `superseded` when the store refused it because the set was stored anew.
struct Written {
  uint64_t save = 0;
  util::Result<void> result;
  uint64_t generation = 0;
  bool superseded = false;
};
// The player quits: the saves under way are to be done by `deadline`.
struct Quit {
  util::ProgramTime deadline{};
};
// Quitting's deadline has come: what is not done is given up.
struct Deadline {};

using Event = std::variant<PhaseSeen, ChampionLocked, SetApplied, SetNotApplied, WatcherBuilt, AfterGameRead, Written,
                           Quit, Deadline>;

// Actions.

// Send the champion's chosen set to the client (its own, or the default).
struct SendSet {
  std::string champion;
};
// At `at`, read the client's bindings for the save `save`.
struct ReadBindings {
  uint64_t save = 0;
  std::string champion;
  util::ProgramTime at{};
};
// At `at`, store the bindings under the champion, only if its file is still
// at `onlyIfGeneration` when that is given; report it as Written.
struct StoreBindings {
  uint64_t save = 0;
  std::string champion;
  keybindings::KeyBindings bindings;
  std::optional<uint64_t> onlyIfGeneration;
  util::ProgramTime at{};
};
// Tell the player a sentence (it goes to the log file too).
struct Tell {
  std::string sentence;
};
// Write a line to the log.
struct Log {
  std::string line;
};

using Action = std::variant<SendSet, ReadBindings, StoreBindings, Tell, Log>;

class GameState {
 public:
  // What to do, now that `event` happened at `now`.
  std::vector<Action> On(const Event& event, util::ProgramTime now);

  // The champions whose after-game saves are under way.
  std::vector<std::string> SavesUnderWay() const;
  // Whether a game seen in progress, played with its champion's set
  // applied, has not been seen to end yet.
  bool GameUnderWay() const { return gameStarted_ && current_.name && current_.applied; }

 private:
  // The champion locked in, whether its set was applied, and a count of its
  // changes (a new champion select, a new lock-in).
  struct Locked {
    std::optional<std::string> name;
    bool applied = false;
    std::string notAppliedBecause;  // the first failure, while not applied
    uint64_t generation = 0;
  };
  // One after-game save.
  struct Save {
    enum class Stage { kPause, kWriting, kWaitingToRetry };
    std::string champion;
    uint64_t lockGeneration = 0;  // of the champion locked in when the game ended
    Stage stage = Stage::kPause;
    util::ProgramTime readAt{};
    std::optional<keybindings::KeyBindings> bindings;
    bool written = false;         // a write was tried
    uint64_t fileGeneration = 0;  // before the first write
    size_t retries = 0;
  };

  void on(const PhaseSeen& seen, util::ProgramTime now, std::vector<Action>& actions);
  void on(const ChampionLocked& locked, std::vector<Action>& actions);
  void on(const SetApplied& applied, std::vector<Action>& actions);
  void on(const SetNotApplied& notApplied, std::vector<Action>& actions);
  void on(const AfterGameRead& read, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Written& written, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Quit& quit, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Deadline& deadline, std::vector<Action>& actions);
  void gameEnded(util::ProgramTime now, std::vector<Action>& actions);
  // Forgets the champion unless it was locked in again since `generation`,
  // remembering the champion of a save with the game it was saved for.
  void forgetIfUnchanged(uint64_t generation);
  // Tells that a save was given up, and why.
  void givenUp(uint64_t save, const std::string& why, std::vector<Action>& actions);

  Locked current_;
  bool failureLogged_ = false;  // in this champion select
  bool inChampSelect_ = false;
  bool gameStarted_ = false;    // seen in progress, its end not seen yet
  int64_t gameId_ = 0;          // of the game last seen in progress
  std::optional<std::string> savedName_;  // the champion a save forgot,
  int64_t savedGameId_ = 0;               // and the game it was saved for
  std::string lastSetChamp_;              // of the last success line
  std::map<uint64_t, Save> saves_;
  uint64_t nextSave_ = 1;
  std::optional<util::ProgramTime> quitBy_;
};

}  // namespace background
