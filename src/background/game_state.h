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
//   most kReadBeforeUpdate after the lock-in); a read that an update
//   overtook is never stored, and the player is told at once.
// - An event of the client's stream sends a set only when it changes the
//   champion or the set; the polls send it again every second.
// - The player is told that a set is in the client only for an update the
//   client took in champion select; one it took later is told as such.
// - A game played without its set applied, a read that failed, a write
//   given up: each is told to the player.
// - A write that fails is tried again after 5 s, 30 s and 2 minutes, never
//   over a set stored since or over a file changed outside Ravo.
// - A watcher built again (a client restarted, a failed answer) goes on
//   where the last one was: the state belongs to the game.
// - Quitting looks once more at a game in progress, finishes the saves
//   under way (a write waiting for its next try is tried at once), and tells
//   what cannot be done by the deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "game/game.h"
#include "keybindings/binding.h"
#include "plog/message.h"
#include "util/clock.h"
#include "util/error.h"

namespace background {

// The pause between a game's end and the read of the bindings it ended with.
inline constexpr std::chrono::seconds kAfterGamePause{5};
// The pauses before each new try of an after-game save whose write failed
// (a full disk, a folder locked for a moment): about two minutes in all.
inline constexpr std::chrono::seconds kAfterGameRetryPauses[] = {std::chrono::seconds(5), std::chrono::seconds(30),
                                                                 std::chrono::seconds(120)};
// The pauses before each new try of an after-game read that failed (an
// error answer, no answer): about 15 s in all, and never past the next
// lock-in.
inline constexpr std::chrono::seconds kAfterGameReadRetryPauses[] = {std::chrono::seconds(2), std::chrono::seconds(5),
                                                                     std::chrono::seconds(8)};
// What quitting leaves, before its deadline, for reading a game's bindings
// and writing them.
inline constexpr std::chrono::milliseconds kQuitReadAndWrite{1500};
// An update answered within this real time of a phase read that showed
// champion select reached the client while it still was: the last poll of a
// champion select and the start of its game are a second apart.
inline constexpr std::chrono::milliseconds kPromptAnswer{1000};
// How long, in real time, the next champion's update waits for the last
// game's bindings to be read after its lock-in: Ravo does not know when
// champion select ends, and the next set must be in the client before then.
inline constexpr std::chrono::seconds kReadBeforeUpdate{3};

// Events.

// The watcher saw the client's game-flow phase, and the game's id (0 when the
// client gives none). `askedAt`: when the read that saw it began (nothing:
// when it is handed over).
struct PhaseSeen {
  game::Phase phase = game::Phase_NO_GAME;
  int64_t gameId = 0;
  std::optional<util::ProgramTime> askedAt;
};
// A champion-select poll: the champion locked in; nothing while none is (or
// for a number the champion list lacks). `byStream` when an event of the
// client's stream woke the watcher for it, rather than its pause ending;
// `noneLocked` when the client named no champion at all (number 0).
struct ChampionLocked {
  std::optional<std::string> name;
  bool byStream = false;
  bool noneLocked = false;
};
// The champion locked in, read once more when the watcher first saw champion
// select give way to the game: one swapped in after the last poll, which the
// game is played with. Nothing when the client names none.
struct ChampionAtEnd {
  std::optional<std::string> name;
};
// The champion locked in could not be read: until a read answers, the
// champion of the game ahead is not known. `because` says why, as the player
// reads it.
struct ChampionUnread {
  std::string because;
};
// The watcher waited for the after-game reads under way (see AwaitRead):
// done, or their time (kReadBeforeUpdate) ran out.
struct ReadAwaited {};
// What the store holds under a name.
struct StoredSet {
  enum class Kind { kNone, kSet, kUnreadable };
  Kind kind = Kind::kNone;
  keybindings::KeyBindings bindings;  // kSet
  std::string file;                   // its file's name ("ahri.json")
  std::string why;                    // kUnreadable: why it cannot be read, as the player reads it
  std::string detail;                 // kUnreadable: why, for the log
  std::string advice;                 // kUnreadable: what the player can do, as a sentence
};
// What the store holds for the champion and as the default (see ReadSets).
struct SetsRead {
  std::string champion;
  StoredSet own;
  StoredSet fallback;
};
// The client's bindings were stored as the first default set (see
// MakeDefault), or why not.
struct DefaultMade {
  std::string champion;
  util::Result<keybindings::KeyBindings> bindings;
};
// The client accepted (200) the update of the last SendSet.
// `inChampSelect`: whether champion select still went on when the answer
// came, when the client's event stream tells it (the end of champion select
// comes as an event); `sinceChampSelectSeen`: otherwise, the real time from
// the answer of the last phase read that showed champion select to this
// answer (nothing when not known).
struct SetApplied {
  std::string champion;
  std::optional<std::chrono::milliseconds> sinceChampSelectSeen;
  std::optional<bool> inChampSelect = std::nullopt;
};
// The update of the last SendSet did not reach the client. `because` says
// why, as the player reads it; `refusal` is the failure, for the log.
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
// `changedDuringGame` when the file held another set than the one sent in
// champion select just before it (changed while the game went on).
// outside Ravo.
struct Written {
  uint64_t save = 0;
  util::Result<void> result;
  uint64_t generation = 0;
  bool changedDuringGame = false;
};
// The player quits: the saves under way are to be done by `deadline`.
struct Quit {
  util::ProgramTime deadline{};
};
// Quitting's deadline has come: what is not done is given up.
struct Deadline {};

using Event = std::variant<PhaseSeen, ChampionLocked, ChampionAtEnd, ChampionUnread, ReadAwaited, SetsRead, DefaultMade, SetApplied,
                           SetNotApplied, WatcherBuilt, AfterGameRead, Written, Quit, Deadline>;

// Actions. The first four are the watcher's, in answer to what it handed
// over; the rest are the worker's (at their time) and the player's.

// Wait until the after-game reads under way are answered, but not longer
// than kReadBeforeUpdate, then hand ReadAwaited.
struct AwaitRead {};
// Read what the store holds for the champion and as the default, and hand
// SetsRead.
struct ReadSets {
  std::string champion;
};
// Store the client's current bindings as the default set (the first time a
// champion select needs one), and hand DefaultMade.
struct MakeDefault {
  std::string champion;
};
// Send the bindings to the client for the champion, and hand SetApplied or
// SetNotApplied.
struct SendSet {
  std::string champion;
  keybindings::KeyBindings bindings;
};
// Quitting: read the phase once more (the read bounded by `deadline`) and
// hand PhaseSeen, then Quit again.
struct LookAgain {
  util::ProgramTime deadline{};  // quitting's: the look ends in time to read and store before it
};
// At `at`, read the client's bindings for the save `save`.
struct ReadBindings {
  uint64_t save = 0;
  std::string champion;
  util::ProgramTime at{};
};
// At `at`, store the bindings under the champion, only if its file is still
// at `onlyIfGeneration` when that is given; report it as Written. `sent`: the
// set sent in the game's champion select, which the file held then.
struct StoreBindings {
  uint64_t save = 0;
  std::string champion;
  keybindings::KeyBindings bindings;
  std::optional<uint64_t> onlyIfGeneration;
  util::ProgramTime at{};
  std::optional<keybindings::KeyBindings> sent = std::nullopt;
};
// Tell the player a sentence (it goes to the log file too, and `detail`, the
// technical reason, to the log alone).
struct Tell {
  std::string sentence;
  plog::Kind kind = plog::Kind::kNote;
  std::string detail = {};
  std::string status = {};  // where Ravo stands now (see plog::Message)
};
// Write a line to the log.
struct Log {
  std::string line;
};

using Action = std::variant<AwaitRead, ReadSets, MakeDefault, SendSet, LookAgain, ReadBindings, StoreBindings, Tell,
                            Log>;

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
  // One after-game save.
  struct Save {
    enum class Stage { kPause, kWriting, kWaitingToRetry };
    std::string champion;
    uint64_t lockGeneration = 0;  // of the champion locked in when the game ended
    Stage stage = Stage::kPause;
    util::ProgramTime readAt{};
    bool overtaken = false;  // an update went out before its read was answered
    bool nextLocked = false;  // the next champion was locked in during its read
    std::optional<keybindings::KeyBindings> sent;  // in the game's champion select
    size_t readTries = 0;     // failed reads tried again
    std::optional<keybindings::KeyBindings> bindings;
    bool written = false;         // a write was tried
    uint64_t fileGeneration = 0;  // before the first write
    size_t retries = 0;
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
  // Forgets the champion unless it was locked in again since `generation`
  // or its game goes on, keeping a champion whose set was applied with the
  // id of its game (see bringBack).
  void forgetIfUnchanged(uint64_t generation);
  // Makes the champion kept for the game `gameId` the champion again, its
  // set applied: the same game (or its champion select) seen again after a
  // moment without it. False when none was kept for that game.
  bool bringBack(int64_t gameId);
  // Forgets the champion locked in, for good.
  void forget();
  // Tells that a save was given up, and why.
  // `why` as the player reads it; `detail`, for the log.
  void givenUp(uint64_t save, const std::string& why, std::vector<Action>& actions, std::string detail = {});

  Locked current_;
  bool failureLogged_ = false;  // in this champion select
  bool refusalTold_ = false;    // in this champion select
  bool notStoredTold_ = false;  // for the game under way
  bool inChampSelect_ = false;
  bool selectOpen_ = false;     // a champion select whose game has not begun yet
  bool gameStarted_ = false;    // seen in progress, its end not seen yet
  int64_t gameId_ = 0;          // of the game last seen in progress
  std::optional<util::ProgramTime> gameEndedAt_;  // when the end of the last game was seen
  std::optional<std::string> savedName_;  // the champion a save, or a moment without a session, forgot,
  int64_t savedGameId_ = 0;               // and the game it was kept for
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
  std::map<uint64_t, Save> saves_;
  uint64_t nextSave_ = 1;
  std::optional<util::ProgramTime> quitBy_;
  bool lookedBeforeQuit_ = false;
};

}  // namespace background
