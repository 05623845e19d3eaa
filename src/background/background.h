// The watcher: it follows the client's game flow, writes the locked-in
// champion's stored bindings into the client during champion select, and
// after a game it saw in progress stores the bindings the player ended it
// with under that champion.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "datadragon/models/champions.h"
#include "keybindings/binding.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/error.h"

namespace background {

using datadragon::models::Champion;
using datadragon::models::ChampionMap;

// The pauses of the watcher, in the program's time.
inline constexpr std::chrono::seconds kChampSelectPause{1};
inline constexpr std::chrono::seconds kInProgressPause{2};
inline constexpr std::chrono::seconds kIdlePause{10};
inline constexpr std::chrono::seconds kAfterGamePause{5};

// The champion remembered from the last champion-select poll, shared by a
// loop run and the after-game tasks it starts (which may outlive the run).
class ChampionSlot {
 public:
  void Set(std::optional<std::string> name) {
    std::lock_guard<std::mutex> guard(lock_);
    name_ = std::move(name);
  }
  std::optional<std::string> Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return name_;
  }

 private:
  mutable std::mutex lock_;
  std::optional<std::string> name_;
};

class Background {
 public:
  Background(std::shared_ptr<lolclient::LoLClient> client, std::shared_ptr<const ChampionMap> champions,
             std::shared_ptr<settingsdb::SettingsDB> db)
      : lolClient(std::move(client)), championMap(std::move(champions)), settingsDB(std::move(db)) {}

  // Watches the game flow until something fails, and returns what failed.
  util::Error Loop();

  // One champion-select poll: the locked-in champion (nothing while none is,
  // or when the champion list lacks its number) after its bindings were sent
  // to the client.
  util::Result<std::optional<Champion>> ChampSelect();

  // Stores the client's current bindings as the default set and returns them.
  util::Result<keybindings::KeyBindings> NoDefaultKeybindings();

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<const ChampionMap> championMap;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  std::string lastSetChamp;
  std::set<std::string> unknownChampions;
};

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const ChampionMap> championMap,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB);

// Reads the client's bindings after a game and stores them under the
// remembered champion, on a thread of its own.
void StartAfterGameTask(std::shared_ptr<lolclient::LoLClient> lolClient,
                        std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::shared_ptr<ChampionSlot> slot);

}  // namespace background
