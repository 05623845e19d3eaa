#include "background/background.h"

#include <thread>

#include "game/game.h"
#include "plog/plog.h"
#include "util/clock.h"
#include "util/console.h"

namespace background {

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const ChampionMap> championMap,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB) {
  return std::make_unique<Background>(std::move(lolClient), std::move(championMap), std::move(settingsDB));
}

util::Result<keybindings::KeyBindings> Background::NoDefaultKeybindings() {
  keybindings::KeyBindings keyBindings = RAVO_TRY(lolClient->GetKeyBindings());
  RAVO_TRY(settingsDB->PutDefaultKeyBindings(keyBindings));
  return keyBindings;
}

util::Result<std::optional<Champion>> Background::ChampSelect() {
  int64_t champNum = RAVO_TRY(lolClient->GetLockedChampion());
  if (champNum == 0) return std::nullopt;

  std::string key = std::to_string(champNum);
  auto found = championMap->find(key);
  if (found == championMap->end() || found->second.Name.empty()) {
    // A champion newer than the list, or a number the list does not use.
    if (unknownChampions.insert(key).second) {
      plog::Infof("unknown champion number %s, key bindings left as they are", key);
    }
    return std::nullopt;
  }
  const Champion& champ = found->second;

  std::optional<keybindings::KeyBindings> keyBindings = RAVO_TRY(settingsDB->GetKeyBindings(champ.Name));
  if (!keyBindings) {
    keyBindings = RAVO_TRY(settingsDB->GetDefaultKeyBindings());
    if (!keyBindings) {
      keyBindings = RAVO_TRY(NoDefaultKeybindings());
      util::PrintLine("No default key bindings found. Set current key bindings as default.");
    }
  }

  if (auto patched = lolClient->PatchKeyBindings(*keyBindings); !patched) {
    plog::ErrorfWithBackup("champselect", "unable to set keybindings to champion %s", champ.Name);
  } else if (champ.Name != lastSetChamp) {
    util::WriteStdout(util::Format("Successfully set keybindings for %s\n", champ.Name));
    lastSetChamp = champ.Name;
  }
  return champ;
}

void StartAfterGameTask(std::shared_ptr<lolclient::LoLClient> lolClient,
                        std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::shared_ptr<ChampionSlot> slot) {
  std::thread([lolClient = std::move(lolClient), settingsDB = std::move(settingsDB), slot = std::move(slot)] {
    std::optional<std::string> champion = slot->Get();
    if (!champion) return;
    util::Sleep(kAfterGamePause);
    auto keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      plog::ErrorfWithBackup("aftergame", "failed to get after-game keybindings for %s\n", *champion);
      return;
    }
    if (auto saved = settingsDB->PutKeyBindings(*champion, *keyBindings); !saved) {
      plog::ErrorfWithBackup("aftergame", "failed to save after-game keybindings for %s\n", *champion);
    } else {
      util::WriteStdout(util::Format("Saved keybindings for %s\n", *champion));
    }
    slot->Set(std::nullopt);
  }).detach();
}

util::Error Background::Loop() {
  plog::Infof("Background loop started");
  auto slot = std::make_shared<ChampionSlot>();
  bool gameStarted = false;
  for (;;) {
    auto session = lolClient->GetGameSession();
    if (!session) return session.error();
    switch (session->GetPhase()) {
      case game::Phase_IN_PROGRESS:
        gameStarted = true;
        util::Sleep(kInProgressPause);
        break;
      case game::Phase_CHAMP_SELECT: {
        auto champ = ChampSelect();
        slot->Set(champ && *champ ? std::optional<std::string>((*champ)->Name) : std::nullopt);
        if (!champ) return champ.error();
        util::Sleep(kChampSelectPause);
        break;
      }
      default:
        if (gameStarted) StartAfterGameTask(lolClient, settingsDB, slot);
        util::Sleep(kIdlePause);
        gameStarted = false;
        break;
    }
  }
}

}  // namespace background
