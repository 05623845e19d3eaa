// The watcher: it follows the client's game flow, writes the locked-in
// champion's stored bindings into the client during champion select, and
// after a game it saw in progress stores the bindings the player ended it
// with under that champion.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "datadragon/catalogue.h"
#include "keybindings/binding.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/clock.h"
#include "util/error.h"

namespace background {


// The pauses of the watcher, in the program's time.
inline constexpr std::chrono::seconds kChampSelectPause{1};
inline constexpr std::chrono::seconds kInProgressPause{2};
inline constexpr std::chrono::seconds kIdlePause{10};
inline constexpr std::chrono::seconds kAfterGamePause{5};
// The pauses before each new try of an after-game save whose write failed
// (a full disk, a folder locked for a moment): about two minutes in all.
inline constexpr std::chrono::seconds kAfterGameRetryPauses[] = {std::chrono::seconds(5), std::chrono::seconds(30),
                                                                 std::chrono::seconds(120)};

// The champion remembered from the last champion-select poll, whether its
// set was applied, and whether the game was seen in progress. They belong to
// the game, not to one run of the watcher's loop: the watcher's supervisor
// makes one slot and hands it to every watcher it builds, so that a watcher
// rebuilt between lock-in and the end of the game (a client restarted, a
// failed answer) still saves that game. The after-game task forgets the
// champion once it has tried to save; the next champion select sets it anew.
// A client restarted in the middle of a game says "no game" until it finds
// the game again, so a save can run before the game's real end: when the game
// it ran for (the same game id) is seen in progress again, with no champion
// select between, the champion comes back and the real end is saved too.
//
// A game's bindings are stored over a champion's set only when the client
// accepted an update carrying the set chosen for that champion in that
// champion select: otherwise the game was played with bindings that were
// never the champion's.
class ChampionSlot {
 public:
  // What the slot held, and when: each Set makes a new generation.
  struct Held {
    std::optional<std::string> name;
    // The client accepted (200) an update carrying the set chosen for the
    // champion in this champion select.
    bool applied = false;
    // While not applied: why the first try failed, as the player reads it.
    std::string notAppliedBecause;
    uint64_t generation = 0;
  };

  // A champion select begins: nothing of an earlier game is this game's.
  void BeginChampSelect() {
    std::lock_guard<std::mutex> guard(lock_);
    current_ = Held{std::nullopt, false, {}, current_.generation + 1};
    savedName_.reset();
    failureLogged_ = false;
  }
  // The champion locked in (none while nothing is). The same champion keeps
  // what was applied for it; another starts afresh.
  void Set(std::optional<std::string> name) {
    std::lock_guard<std::mutex> guard(lock_);
    if (name != current_.name) {
      current_.applied = false;
      current_.notAppliedBecause.clear();
    }
    current_.name = std::move(name);
    ++current_.generation;
    savedName_.reset();
  }
  // The client accepted the champion's set.
  void Applied() {
    std::lock_guard<std::mutex> guard(lock_);
    current_.applied = true;
  }
  // Trying to apply the champion's set failed, for the reason given. Returns
  // whether this is the first failure of this champion select.
  bool NotApplied(std::string because) {
    std::lock_guard<std::mutex> guard(lock_);
    if (!current_.applied && current_.notAppliedBecause.empty()) current_.notAppliedBecause = std::move(because);
    bool first = !failureLogged_;
    failureLogged_ = true;
    return first;
  }
  Held Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return current_;
  }
  // Forgets the champion unless the slot was set again since `generation`
  // (a new champion select while the after-game task ran), keeping a
  // champion whose set was applied with the id of the game it was saved for.
  void ForgetIfUnchanged(uint64_t generation) {
    std::lock_guard<std::mutex> guard(lock_);
    if (current_.generation != generation || !current_.name) return;
    if (current_.applied) {
      savedName_ = std::move(current_.name);
      savedGameId_ = gameId_;
    }
    current_ = Held{std::nullopt, false, {}, current_.generation};
  }

  // The game is seen in progress; `gameId` is the client's id for it (0
  // when it gives none). The champion of a save made for this very game
  // comes back.
  void GameInProgress(int64_t gameId) {
    gameStarted_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    gameId_ = gameId;
    if (gameId != 0 && savedName_ && savedGameId_ == gameId && !current_.name) {
      current_ = Held{std::move(savedName_), true, {}, current_.generation + 1};
      savedName_.reset();
    }
  }

  // Whether the player should be told that a set file cannot be read: once
  // for each file, until it is read again.
  bool TellUnreadable(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(lock_);
    return toldUnreadable_.insert(fileName).second;
  }
  void Readable(const std::string& fileName) {
    std::lock_guard<std::mutex> guard(lock_);
    toldUnreadable_.erase(fileName);
  }

  // After-game saves under way, so that quitting can wait for them.
  void SaveStarted() { ++saving_; }
  void SaveEnded() { --saving_; }
  bool Saving() const { return saving_ > 0; }

  // Whether the game was seen in progress and its end not seen yet, and
  // whether the last phase seen was champion select. Used by the watcher's
  // loop only, so a watcher built again goes on where the last one was.
  bool GameStarted() const { return gameStarted_; }
  void SetGameStarted(bool started) { gameStarted_ = started; }
  bool InChampSelect() const { return inChampSelect_; }
  void SetInChampSelect(bool in) { inChampSelect_ = in; }

 private:
  mutable std::mutex lock_;
  Held current_;
  bool failureLogged_ = false;           // in this champion select
  int64_t gameId_ = 0;                   // of the game last seen in progress
  std::optional<std::string> savedName_;  // the champion a save forgot,
  int64_t savedGameId_ = 0;              // and the game it was saved for
  std::set<std::string> toldUnreadable_;
  bool gameStarted_ = false;
  bool inChampSelect_ = false;
  std::atomic<int> saving_{0};
};

// How the watcher waits, tells time and starts its after-game tasks: the
// program's clock and a detached thread; tests run them at once, in order.
struct Runtime {
  std::function<void(std::chrono::milliseconds)> sleep = util::Sleep;
  std::function<std::chrono::steady_clock::time_point()> now = util::Now;
  // The program's time since a time from `now` (see util::Since).
  std::function<std::chrono::milliseconds(std::chrono::steady_clock::time_point)> since = util::Since;
  std::function<void(std::function<void()>)> startTask = [](std::function<void()> task) {
    std::thread(std::move(task)).detach();
  };
};

// Paces the rebuilds of a watcher whose loop failed, so that a client that
// is not answering yet, or a damaged settings file, costs no downloads or
// discoveries in a loop: 1 second after the first failure, doubling with each
// failure in a row up to 15 seconds, and back to 1 second after a loop that
// ran for a minute.
class RebuildPacer {
 public:
  explicit RebuildPacer(Runtime runtime = {}) : runtime_(std::move(runtime)) {}

  // Marks the start of a loop.
  void Started() { started_ = runtime_.now(); }
  // Waits before the next rebuild, after the loop started last has failed.
  void Wait();

 private:
  static constexpr std::chrono::seconds kFirstPause{1};
  static constexpr std::chrono::seconds kLongestPause{15};
  static constexpr std::chrono::minutes kHealthyLoop{1};

  Runtime runtime_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::seconds pause_ = kFirstPause;
};

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<const datadragon::Catalogue> champions,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::shared_ptr<ChampionSlot> remembered,
             Runtime runtime = {})
      : lolClient_(std::move(lolClient)),
        champions_(std::move(champions)),
        settingsDB_(std::move(settingsDB)),
        remembered_(std::move(remembered)),
        runtime_(std::move(runtime)) {}

  // Watches the game flow until something fails, and returns what failed.
  util::Error Loop();

  // One champion-select poll: the locked-in champion's name (nothing while none is,
  // or when the champion list lacks its number) after its bindings were sent
  // to the client. It notes in the remembered slot which champion is locked
  // in and whether its set was applied. A refused update is logged and tried
  // again at the next poll; one that failed because the client is gone (see
  // lolclient::ClientGone) fails the poll, so that the client is found again.
  util::Result<std::optional<std::string>> ChampSelect();

  // Stores the client's current bindings as the default set and returns them.
  util::Result<keybindings::KeyBindings> NoDefaultKeybindings();

 private:
  // Reads the client's bindings after a game and stores them under the
  // remembered champion, as a task of its own, when its set was applied;
  // otherwise tells the player why nothing was stored.
  void startAfterGameTask();
  // The stored set to send for a champion: its own, or the default (made
  // from the client's bindings the first time). On a failure, `because` says
  // why for the player.
  util::Result<keybindings::KeyBindings> chosenSet(const std::string& champion, std::string* because);

  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<const datadragon::Catalogue> champions_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<ChampionSlot> remembered_;
  Runtime runtime_;
  std::string lastSetChamp_;
  std::set<std::string> unknownChampions_;
};

// A watcher with its own handle on the client, sharing the champion map, the
// settings store and the remembered champion.
std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const datadragon::Catalogue> champions,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<ChampionSlot> remembered);

}  // namespace background
