#include "background/background.h"

#include "game/game.h"
#include "plog/plog.h"
#include "util/clock.h"
#include "util/console.h"

namespace background {

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const ChampionMap> championMap,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<ChampionSlot> remembered) {
  return std::make_unique<Background>(std::move(lolClient), std::move(championMap), std::move(settingsDB),
                                      std::move(remembered));
}

util::Result<keybindings::KeyBindings> Background::NoDefaultKeybindings() {
  keybindings::KeyBindings keyBindings = RAVO_TRY(lolClient_->GetKeyBindings());
  RAVO_TRY(settingsDB_->PutDefaultKeyBindings(keyBindings));
  return keyBindings;
}

util::Result<std::optional<Champion>> Background::ChampSelect() {
  int64_t champNum = RAVO_TRY(lolClient_->GetLockedChampion());
  if (champNum == 0) return std::nullopt;

  std::string key = std::to_string(champNum);
  auto found = championMap_->find(key);
  if (found == championMap_->end() || found->second.Name.empty()) {
    // A champion newer than the list, or a number the list does not use.
    if (unknownChampions_.insert(key).second) {
      plog::Infof("unknown champion number %s, key bindings left as they are", key);
    }
    return std::nullopt;
  }
  const Champion& champ = found->second;

  std::optional<keybindings::KeyBindings> keyBindings = RAVO_TRY(settingsDB_->GetKeyBindings(champ.Name));
  if (!keyBindings) {
    keyBindings = RAVO_TRY(settingsDB_->GetDefaultKeyBindings());
    if (!keyBindings) {
      keyBindings = RAVO_TRY(NoDefaultKeybindings());
      util::PrintLine("No default key bindings found. Set current key bindings as default.");
    }
  }

  if (auto patched = lolClient_->PatchKeyBindings(*keyBindings); !patched) {
    plog::ErrorfWithBackup("champselect", "unable to set keybindings to champion %s", champ.Name);
  } else if (champ.Name != lastSetChamp_) {
    util::WriteStdout(util::Format("Successfully set keybindings for %s\n", champ.Name));
    lastSetChamp_ = champ.Name;
  }
  return champ;
}

void Background::startAfterGameTask() {
  runtime_.startTask([lolClient = lolClient_, settingsDB = settingsDB_, slot = remembered_, sleep = runtime_.sleep] {
    ChampionSlot::Held held = slot->Get();
    if (!held.name) return;
    const std::string& champion = *held.name;
    sleep(kAfterGamePause);
    auto keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      plog::ErrorfWithBackup("aftergame", "failed to get after-game keybindings for %s\n", champion);
      return;
    }
    if (auto saved = settingsDB->PutKeyBindings(champion, *keyBindings); !saved) {
      plog::ErrorfWithBackup("aftergame", "failed to save after-game keybindings for %s\n", champion);
    } else {
      util::WriteStdout(util::Format("Saved keybindings for %s\n", champion));
    }
    slot->ForgetIfUnchanged(held.generation);
  });
}

util::Error Background::Loop() {
  plog::Infof("Background loop started");
  for (;;) {
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    game::Phase phase = session->GetPhase();
    if (phase == game::Phase_CHAMP_SELECT && !remembered_->inChampSelect()) {
      // A champion select begins: what an earlier game left remembered is not
      // this game's. (A watcher built again in the middle of one goes on.)
      remembered_->Set(std::nullopt);
    }
    remembered_->setInChampSelect(phase == game::Phase_CHAMP_SELECT);
    switch (phase) {
      case game::Phase_IN_PROGRESS:
        remembered_->GameInProgress(session->GameData.GameId);
        runtime_.sleep(kInProgressPause);
        break;
      case game::Phase_CHAMP_SELECT: {
        auto champ = ChampSelect();
        // A failed poll tells nothing new: what was locked in stays remembered.
        if (!champ) return champ.error();
        remembered_->Set(*champ ? std::optional<std::string>((*champ)->Name) : std::nullopt);
        runtime_.sleep(kChampSelectPause);
        break;
      }
      default:
        if (remembered_->gameStarted()) startAfterGameTask();
        remembered_->setGameStarted(false);
        runtime_.sleep(kIdlePause);
        break;
    }
  }
}

}  // namespace background
