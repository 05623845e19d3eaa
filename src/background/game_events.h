// What goes into a game's life and what comes out of it: the events the
// watcher hands over, the actions it carries out, and the times they keep.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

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
// champion select just before it (changed outside Ravo while the game went
// on).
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

}  // namespace background
