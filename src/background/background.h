// The watcher: it follows the client's game flow, writes the locked-in
// champion's stored bindings into the client during champion select, and
// after a game it saw in progress stores the bindings the player ended it
// with under that champion.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "datadragon/models/champions.h"
#include "keybindings/binding.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/clock.h"
#include "util/error.h"

namespace background {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

// The pauses of the watcher, in the program's time.
inline constexpr std::chrono::seconds kChampSelectPause{1};
inline constexpr std::chrono::seconds kInProgressPause{2};
inline constexpr std::chrono::seconds kIdlePause{10};
inline constexpr std::chrono::seconds kAfterGamePause{5};

// The champion remembered from the last champion-select poll, and whether
// the game was seen in progress. Both belong to the game, not to one run of
// the watcher's loop: the watcher's supervisor makes one slot and hands it to
// every watcher it builds, so that a watcher rebuilt between lock-in and the
// end of the game (a client restarted, a failed answer) still saves that
// game. The after-game task forgets the champion once it has tried to save;
// the next champion select sets it anew. A client restarted in the middle of
// a game says "no game" until it finds the game again, so a save can run
// before the game's real end: when the game it ran for (the same game id) is
// seen in progress again, with no champion select between, the champion
// comes back and the real end is saved too.
class ChampionSlot {
 public:
  // What the slot held, and when: each Set makes a new generation.
  struct Held {
    std::optional<std::string> name;
    uint64_t generation = 0;
  };

  void Set(std::optional<std::string> name) {
    std::lock_guard<std::mutex> guard(lock_);
    current_.name = std::move(name);
    ++current_.generation;
    savedName_.reset();
  }
  Held Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return current_;
  }
  // Forgets the champion unless the slot was set again since `generation`
  // (a new champion select while the after-game task ran), keeping it with
  // the id of the game it was saved for.
  void ForgetIfUnchanged(uint64_t generation) {
    std::lock_guard<std::mutex> guard(lock_);
    if (current_.generation != generation || !current_.name) return;
    savedName_ = std::move(current_.name);
    savedGameId_ = gameId_;
    current_.name.reset();
  }

  // The game is seen in progress; `gameId` is the client's id for it (0
  // when it gives none). The champion of a save made for this very game
  // comes back.
  void GameInProgress(int64_t gameId) {
    gameStarted_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    gameId_ = gameId;
    if (gameId != 0 && savedName_ && savedGameId_ == gameId && !current_.name) {
      current_.name = std::move(savedName_);
      ++current_.generation;
      savedName_.reset();
    }
  }

  // Whether the game was seen in progress and its end not seen yet, and
  // whether the last phase seen was champion select. Used by the watcher's
  // loop only, so a watcher built again goes on where the last one was.
  bool gameStarted() const { return gameStarted_; }
  void setGameStarted(bool started) { gameStarted_ = started; }
  bool inChampSelect() const { return inChampSelect_; }
  void setInChampSelect(bool in) { inChampSelect_ = in; }

 private:
  mutable std::mutex lock_;
  Held current_;
  int64_t gameId_ = 0;                   // of the game last seen in progress
  std::optional<std::string> savedName_;  // the champion a save forgot,
  int64_t savedGameId_ = 0;              // and the game it was saved for
  bool gameStarted_ = false;
  bool inChampSelect_ = false;
};

// How the watcher waits and starts its after-game tasks: the program's clock
// and a detached thread; tests run both at once, in order.
struct Runtime {
  std::function<void(std::chrono::milliseconds)> sleep = util::Sleep;
  std::function<void(std::function<void()>)> startTask = [](std::function<void()> task) {
    std::thread(std::move(task)).detach();
  };
};

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<const ChampionMap> championMap,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::shared_ptr<ChampionSlot> remembered,
             Runtime runtime = {})
      : lolClient_(std::move(lolClient)),
        championMap_(std::move(championMap)),
        settingsDB_(std::move(settingsDB)),
        remembered_(std::move(remembered)),
        runtime_(std::move(runtime)) {}

  // Watches the game flow until something fails, and returns what failed.
  util::Error Loop();

  // One champion-select poll: the locked-in champion (nothing while none is,
  // or when the champion list lacks its number) after its bindings were sent
  // to the client.
  util::Result<std::optional<Champion>> ChampSelect();

  // Stores the client's current bindings as the default set and returns them.
  util::Result<keybindings::KeyBindings> NoDefaultKeybindings();

 private:
  // Reads the client's bindings after a game and stores them under the
  // remembered champion, as a task of its own.
  void startAfterGameTask();

  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<const ChampionMap> championMap_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<ChampionSlot> remembered_;
  Runtime runtime_;
  std::string lastSetChamp_;
  std::set<std::string> unknownChampions_;
};

// A watcher with its own handle on the client, sharing the champion map, the
// settings store and the remembered champion.
std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const ChampionMap> championMap,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<ChampionSlot> remembered);

}  // namespace background
