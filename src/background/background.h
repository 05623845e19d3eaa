// The watcher: it follows the client's game flow, writes the locked-in
// champion's stored bindings into the client during champion select, and
// after a game it saw in progress stores the bindings the player ended it
// with under that champion. What happens in a game's life is decided by
// GameState (game_state.h); the watcher asks the client, hands the state
// what it learnt, and carries out what the state says.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "background/game_state.h"
#include "background/listener.h"
#include "background/worker.h"
#include "datadragon/catalogue.h"
#include "keybindings/binding.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/clock.h"
#include "util/error.h"
#include "util/told.h"

namespace background {

// The pauses of the watcher between its questions to the client, in the
// program's time; and the after-game pause and retries (game_state.h).
inline constexpr std::chrono::seconds kChampSelectPause{1};
inline constexpr std::chrono::seconds kInProgressPause{2};
inline constexpr std::chrono::seconds kIdlePause{10};

// The most updates the watcher sends in a second, whatever the client's
// event stream says.
inline constexpr size_t kMostUpdatesASecond = 3;

// How the watcher waits and tells time, and whether it listens to the
// client's event stream: the program's clock, a pause the stream's events end
// early, and the stream; tests give their own. `realNow` measures how
// promptly the client answers.
struct Runtime {
  std::function<void(std::chrono::milliseconds)> sleep;  // nothing: the pause the events end
  std::function<util::ProgramTime()> now = util::ProgramNow;
  std::function<std::chrono::steady_clock::time_point()> realNow = util::Now;
  bool listen = true;
};

// The games the watcher follows, for the life of the process: their state,
// the worker that does the after-game work at its time, and the client handle
// of the watcher built last. Every watcher built shares it, so that a watcher
// built again goes on where the last one was.
class Games {
 public:
  Games(std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::unique_ptr<Scheduler> scheduler = NewWorker(),
        std::function<util::ProgramTime()> now = util::ProgramNow);

  // Hands the state an event and carries out what the state says but the
  // watcher's part (AwaitRead, ReadSets, MakeDefault, SendSet), which it
  // returns: the after-game reads and writes go to the worker, sentences to
  // the player and lines to the log.
  std::vector<Action> Handle(const Event& event);
  // The handle the after-game reads use: the one of the watcher built last
  // (a client restarted during the after-game pause is the client found anew).
  void UseClient(std::shared_ptr<lolclient::LoLClient> client);
  // Waits until no after-game read is under way, but not longer than
  // kReadBeforeUpdate.
  void AwaitReads();
  // Quitting: the saves under way are finished, by `deadline` at the latest;
  // what is not done by then is told. True when all were done.
  bool Finish(util::ProgramTime deadline);
  // What closing at once leaves unstored: the champions whose after-game
  // saves are under way, and the champion of a game in progress.
  std::vector<std::string> SavesUnderWay();
  std::optional<std::string> GameUnderWay();

  // What the watcher told the log once: a champion number that no list has.
  util::Told& told() { return told_; }

 private:
  void carryOut(const Action& action, std::vector<Action>& forWatcher);

  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::unique_ptr<Scheduler> scheduler_;
  std::function<util::ProgramTime()> now_;
  std::mutex lock_;  // guards state_ and client_
  std::condition_variable changed_;  // the state took an event
  GameState state_;
  std::shared_ptr<lolclient::LoLClient> client_;
  util::Told told_;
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
  util::ProgramTime started_{};
  std::chrono::seconds pause_ = kFirstPause;
};

// A champion number that the list in use lacks: the list in use after asking
// for a newer one (see datadragon::ChampionLists::Lacking).
using LackingChampion = std::function<std::shared_ptr<const datadragon::Catalogue>(const std::string& key)>;

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<const datadragon::Catalogue> champions,
             std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::shared_ptr<Games> games,
             LackingChampion lacking = {}, Runtime runtime = {})
      : lolClient_(std::move(lolClient)),
        champions_(std::move(champions)),
        settingsDB_(std::move(settingsDB)),
        games_(std::move(games)),
        lacking_(std::move(lacking)),
        runtime_(std::move(runtime)) {}

  // Watches the game flow until something fails, and returns what failed.
  util::Error Loop();

  // One champion-select poll: the locked-in champion's name (nothing while
  // none is, or when no champion list has its number), after the state's
  // decisions for it were carried out (see GameState). A refused update is
  // logged and tried again at the next poll; one that failed because the
  // client is gone (see lolclient::ClientGone) fails the poll, so that the
  // client is found again.
  util::Result<std::optional<std::string>> ChampSelect();

  // Champion select has given way to the game: the champion locked in is
  // read once more, for one swapped in after the last poll.
  util::Result<void> ChampionAtEnd();

  // Stores the client's current bindings as the default set and returns them.
  util::Result<keybindings::KeyBindings> NoDefaultKeybindings();

 private:
  // The champion of a number, asking for a newer list for a number the list
  // lacks; nothing (logged once) for a number no list has.
  std::optional<std::string> championOf(int64_t number);
  // Carries out the watcher's part of what the state says, handing the state
  // what each step met, until nothing is left to do; fails only when the
  // client is gone.
  util::Result<void> carryOut(std::vector<Action> todo);
  // What the store holds under a name, for the state.
  StoredSet stored(std::string_view name);
  // The pause between polls, which an event of the client's stream ends.
  void pause(std::chrono::milliseconds duration);
  // Listens to the client's event stream while the loop runs.
  void listen();
  // Holds an update back while kMostUpdatesASecond went out in the last
  // second.
  void pace();

  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<const datadragon::Catalogue> champions_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<Games> games_;
  LackingChampion lacking_;
  Runtime runtime_;
  // When a session read that showed champion select last began, and was
  // answered, in real time.
  std::chrono::steady_clock::time_point champSelectAsked_{};
  std::chrono::steady_clock::time_point champSelectSeen_{};
  util::Waker waker_;
  bool woken_ = false;  // the last pause was ended by an event of the stream
  game::Phase lastPhase_ = game::Phase_NO_GAME;  // of the last poll
  std::deque<util::ProgramTime> sent_;  // when the last updates went out
  std::unique_ptr<Listener> listener_;
};

// A watcher with its own handle on the client, sharing the champion list, the
// settings store and the games.
std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const datadragon::Catalogue> champions,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<Games> games, LackingChampion lacking = {});

}  // namespace background
