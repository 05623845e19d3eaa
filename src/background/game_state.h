// A game's life, as one state machine: what the watcher learns goes in as
// events, what is to be done comes out as actions. No request, thread or
// clock is inside: the time of each event is given, and an action that is to
// happen later says when. The promise it keeps:
//
// - A game's bindings are stored only under the champion of the champion
//   select that led into it, and only when the client took, while that
//   champion select was still going, an update carrying that champion's set
//   (its own, or the default when it has none).
// - A champion select that ends without a game (a dodge) leaves nothing for
//   a later game; a game seen without its champion select stores nothing
//   (unless it is the same game, by its id, seen again after a moment
//   without it). A champion select the client loses for a moment (no
//   session: a client restarted) goes on with its champion when the same
//   champion select, or its game, comes back by its id.
// - A game ends when "InProgress" gives way to any other phase, a new
//   champion select included; a look begun before its end was seen, and
//   answered after it, does not bring it back (one save for each game).
// - A game whose champion could not be read before it began (the last read
//   in its champion select failed) is no champion's: another may have been
//   swapped in.
// - The set to send is the champion's own, or the default (made from the
//   client's bindings the first time); a file that cannot be read is named
//   once, with what to do, and the default stands in for it without the
//   game being that champion's.
// - The read of a game's bindings and the next update never overlap: an
//   update waits for the read under way, but not into the next game (at
//   most kReadBeforeUpdate after the lock-in); the after-game save itself
//   (its read, write and tries again) is AfterGameSaves', which it drives.
// - An event of the client's stream sends a set only when it changes the
//   champion or the set; the polls send it again every second.
// - The player is told that a set is in the client only for an update the
//   client took in champion select; one it took later is told as such.
// - A game played without its set applied is told to the player, as it
//   begins and as it ends, with what the player can do.
// - A watcher built again (a client restarted, a failed answer) goes on
//   where the last one was: the state belongs to the game.
// - Quitting looks once more at a game in progress, and tells when its end
//   cannot be stored; the saves under way are finished by the deadline.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "background/after_game.h"
#include "background/game_events.h"

namespace background {

class GameState {
 public:
  // What to do, now that `event` happened at `now`.
  std::vector<Action> On(const Event& event, util::ProgramTime now);

  // The champions whose after-game saves are under way.
  std::vector<std::string> SavesUnderWay() const;
  // The champion of a game seen in progress, played with its set applied,
  // whose end has not been seen yet.
  std::optional<std::string> GameUnderWay() const;
  // Whether an after-game read has not been answered yet.
  bool ReadUnderWay() const;

 private:
  // The champion locked in, and what became of its set.
  struct Locked {
    std::optional<std::string> name;
    bool applied = false;                   // the client took its set in time
    std::optional<util::ProgramTime> took;  // the client took it then; in time is not known yet
    std::string notAppliedBecause;          // the first failure, while not applied
    uint64_t generation = 0;                // counts changes: a new champion select, a new lock-in
    int64_t gameId = 0;                     // of its game, once the client names it
    std::string unreadBecause;              // the last read of the champion failed
  };
  // Where the game stands, as the phases seen tell it.
  enum class Stage {
    kNone,         // no champion select and no game: a lobby, no session
    kChampSelect,  // champion select, as the last phase seen
    kStarting,     // its champion select is over, its game not seen yet
    kInGame,       // a game seen in progress, its end not seen yet
  };

  void on(const PhaseSeen& seen, util::ProgramTime now, std::vector<Action>& actions);
  void on(const ChampionLocked& locked, util::ProgramTime now, std::vector<Action>& actions);
  void on(const ChampionUnread& unread, std::vector<Action>& actions);
  void on(const ChampionAtEnd& atEnd, std::vector<Action>& actions);
  void on(const ReadAwaited& awaited, std::vector<Action>& actions);
  void on(const SetsRead& read, std::vector<Action>& actions);
  void on(const DefaultMade& made, std::vector<Action>& actions);
  void on(const SetApplied& applied, util::ProgramTime now, std::vector<Action>& actions);
  void on(const SetNotApplied& notApplied, std::vector<Action>& actions);
  void on(const AfterGameRead& read, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Written& written, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Quit& quit, util::ProgramTime now, std::vector<Action>& actions);
  void on(const Deadline& deadline, std::vector<Action>& actions);
  // `nextSelect` when the game gave way to the next champion select.
  void gameEnded(util::ProgramTime now, bool nextSelect, std::vector<Action>& actions);
  // The phases as they are seen: champion select (asked for at `asked`), a
  // game in progress, and any other phase (a champion select left without a
  // game, or for a moment without a session).
  void champSelectSeen(int64_t gameId, util::ProgramTime asked, std::vector<Action>& actions);
  void gameSeen(int64_t gameId, std::vector<Action>& actions);
  void leftWithoutGame(game::Phase phase, std::vector<Action>& actions);
  // Champion select is over: an update taken at a time not known to be
  // within it did not count.
  void champSelectEnded();
  // Tells, once for a game, that the bindings it ends with will not be
  // stored, with what the player can do.
  // `selectSeen` when its champion select was seen.
  void tellNotStored(bool selectSeen, std::vector<Action>& actions);
  // Why the locked champion's set was not applied, as the player reads it.
  std::string notAppliedText() const;
  // Says that the locked champion's set is in the client, once per champion.
  void tellApplied(const std::string& champion, std::vector<Action>& actions);
  // A set the champion's own is not sent for, `because`.
  void notApplied(const std::string& because);
  // Sends `bindings` for the locked champion; `standIn` when they stand in
  // for its own set, which cannot be read.
  void send(const keybindings::KeyBindings& bindings, bool standIn, std::vector<Action>& actions, bool own = false);
  // Says once (until it can be read again) that a file cannot be read.
  bool firstTold(const StoredSet& set);
  // The lock-in `generation` is no longer needed where it was (its
  // champion select went away for a moment, or its game's save has its
  // bindings): the champion locked in is forgotten, unless it was locked in
  // again since or its game is still in progress. A champion whose set was
  // applied is put aside for its game (kept_), should that game, by its id,
  // come back.
  void letGo(uint64_t generation);
  // Makes the champion put aside for the game `gameId` the champion again,
  // its set applied: the same game (or its champion select) seen again
  // after a moment without it. False when none was put aside for that game.
  bool bringBack(int64_t gameId);
  // Forgets the champion locked in, for good.
  void forget();
  // A champion select whose game has not begun yet.
  bool selectOpen() const;

  Locked current_;
  bool failureLogged_ = false;  // in this champion select
  bool refusalTold_ = false;    // in this champion select
  bool notStoredTold_ = false;  // for the game under way
  Stage stage_ = Stage::kNone;
  int64_t gameId_ = 0;          // of the game last seen in progress
  std::optional<util::ProgramTime> gameEndedAt_;  // when the end of the last game was seen
  // A champion put aside for its game (see letGo); any change of champion
  // or game drops it.
  struct Kept {
    std::string name;
    int64_t gameId = 0;
  };
  std::optional<Kept> kept_;
  std::string lastSetChamp_;              // of the last success line
  // The last set sent in this champion select, and whether the event that
  // asks for the next one came by the stream (see ChampionLocked).
  std::optional<std::pair<std::string, keybindings::KeyBindings>> lastSent_;
  bool lastSentOwn_ = false;  // it was the champion's own set, read from its file
  bool byStream_ = false;
  bool sendingStandIn_ = false;           // the last SendSet stood in for an unreadable set,
  bool makingStandIn_ = false;            // and so does the default being made
  std::string standInBecause_;
  std::set<std::string> unreadableTold_;  // files said to be unreadable
  AfterGameSaves saves_;
  bool lookedBeforeQuit_ = false;
};

}  // namespace background
