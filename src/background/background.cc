#include "background/background.h"

#include <algorithm>

#include "game/game.h"
#include "plog/plog.h"
#include "util/clock.h"
#include "util/console.h"
#include "util/platform.h"

namespace background {

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const datadragon::Catalogue> champions,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<ChampionSlot> remembered) {
  return std::make_unique<Background>(std::move(lolClient), std::move(champions), std::move(settingsDB),
                                      std::move(remembered));
}

util::Result<keybindings::KeyBindings> Background::NoDefaultKeybindings() {
  RAVO_TRY_ASSIGN(keybindings::KeyBindings keyBindings, lolClient_->GetKeyBindings());
  RAVO_TRY(settingsDB_->PutDefaultKeyBindings(keyBindings, settingsdb::Change::kFirstDefault));
  return keyBindings;
}

util::Result<keybindings::KeyBindings> Background::chosenSet(const std::string& champion, std::string* because) {
  // A file that cannot be read costs the player that champion's set until
  // they store a new one: tell them once, with what to do.
  auto read = [&](std::string_view name, std::string_view typed) -> util::Result<std::optional<keybindings::KeyBindings>> {
    auto stored = settingsDB_->GetKeyBindings(name);
    std::string fileName = settingsdb::FileName(name).value_or(std::string(name));
    if (stored) {
      remembered_->Readable(fileName);
      return stored;
    }
    *because = util::Format("%s cannot be read (%s)", fileName, stored.error().text);
    if (remembered_->TellUnreadable(fileName)) {
      util::PrintLine(util::Format("%s; type %s at the console to store the current bindings over it", *because,
                                   typed));
    }
    return stored;
  };
  RAVO_TRY_ASSIGN(std::optional<keybindings::KeyBindings> keyBindings, read(champion, champion));
  if (keyBindings) return *keyBindings;
  RAVO_TRY_ASSIGN(keyBindings, read(settingsdb::kDefault, settingsdb::kDefault));
  if (keyBindings) return *keyBindings;
  auto made = NoDefaultKeybindings();
  if (!made) {
    *because = util::Format("the default set could not be made (%s)", made.error().text);
    return made;
  }
  util::PrintLine("No default key bindings found. Set current key bindings as default.");
  return made;
}

util::Result<std::optional<std::string>> Background::ChampSelect() {
  RAVO_TRY_ASSIGN(int64_t champNum, lolClient_->GetLockedChampion());
  if (champNum == 0) {
    remembered_->Set(std::nullopt);
    return std::nullopt;
  }

  std::string key = std::to_string(champNum);
  const datadragon::models::Champion* found = champions_->ByKey(key);
  if (found == nullptr || found->Name.empty()) {
    // A champion newer than the list, or a number the list does not use.
    if (unknownChampions_.insert(key).second) {
      plog::Infof("unknown champion number %s, key bindings left as they are", key);
    }
    remembered_->Set(std::nullopt);
    return std::nullopt;
  }
  const std::string& champ = found->Name;
  // From here the game is this champion's, whatever happens to its set.
  remembered_->Set(champ);

  std::string because;
  auto keyBindings = chosenSet(champ, &because);
  if (!keyBindings) {
    remembered_->NotApplied(because);
    return std::unexpected(keyBindings.error());
  }

  if (auto patched = lolClient_->PatchKeyBindings(*keyBindings); !patched) {
    const util::Error& error = patched.error();
    because = error.status != 0 ? "the client answered " + error.statusText : error.text;
    if (remembered_->NotApplied(because)) {
      plog::ErrorfWithBackup("champselect", "unable to set keybindings to champion %s: %s", champ, error.text);
    } else {
      plog::ErrorfWithBackup("champselect", "unable to set keybindings to champion %s", champ);
    }
    // A client that is gone will not take any later try either.
    if (lolclient::ClientGone(error)) return std::unexpected(error);
  } else {
    remembered_->Applied();
    if (champ != lastSetChamp_) {
      util::WriteStdout(util::Format("Successfully set keybindings for %s\n", champ));
      lastSetChamp_ = champ;
    }
  }
  return champ;
}

void Background::startAfterGameTask() {
  runtime_.startTask([lolClient = lolClient_, settingsDB = settingsDB_, slot = remembered_, sleep = runtime_.sleep] {
    ChampionSlot::Held held = slot->Get();
    if (!held.name) return;
    const std::string& champion = *held.name;
    if (!held.applied) {
      // The game was played with bindings that were never this champion's.
      std::string told = util::Format(
          "The key bindings of %s were not applied in champion select (%s), so this game's bindings were not "
          "stored over them.",
          champion, held.notAppliedBecause.empty() ? "the client accepted no update" : held.notAppliedBecause);
      util::PrintLine(told);
      plog::Infof("%s", told);
      slot->ForgetIfUnchanged(held.generation);
      return;
    }
    slot->SaveStarted();
    struct Ended {
      ChampionSlot* slot;
      ~Ended() { slot->SaveEnded(); }
    } ended{slot.get()};
    sleep(kAfterGamePause);
    auto keyBindings = lolClient->GetKeyBindings();
    if (!keyBindings) {
      plog::ErrorfWithBackup("aftergame", "failed to get after-game keybindings for %s: %s\n", champion,
                             keyBindings.error().text);
      return;
    }
    uint64_t writes = settingsDB->Writes(champion);
    auto saved = settingsDB->PutKeyBindings(champion, *keyBindings, settingsdb::Change::kAfterGame);
    slot->ForgetIfUnchanged(held.generation);
    // A write that failed (a full disk, a file held for a moment) is tried
    // again with the bindings read, unless the set was stored anew meanwhile.
    for (std::chrono::seconds pause : kAfterGameRetryPauses) {
      if (saved || settingsDB->Writes(champion) != writes) break;
      plog::ErrorfWithBackup("aftergame", "failed to save after-game keybindings for %s: %s (trying again in %s s)\n",
                             champion, saved.error().text, std::to_string(pause.count()));
      sleep(pause);
      saved = settingsDB->PutKeyBindingsIfUnchanged(champion, *keyBindings, writes);
    }
    if (saved) {
      util::WriteStdout(util::Format("Saved keybindings for %s\n", champion));
      util::ReleaseFreedMemory();
      return;
    }
    std::string fileName = settingsdb::FileName(champion).value_or(champion);
    std::string told = util::Format("The key bindings %s ended this game with were not stored in %s: %s", champion,
                                    fileName, saved.error().text);
    util::PrintLine(told);
    plog::ErrorfWithBackup("aftergame", "%s", told);
  });
}

util::Error Background::Loop() {
  plog::Infof("Background loop started");
  for (;;) {
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    game::Phase phase = session->GetPhase();
    if (phase == game::Phase_CHAMP_SELECT && !remembered_->InChampSelect()) {
      // A champion select begins: what an earlier game left remembered is not
      // this game's. (A watcher built again in the middle of one goes on.)
      remembered_->BeginChampSelect();
    }
    remembered_->SetInChampSelect(phase == game::Phase_CHAMP_SELECT);
    switch (phase) {
      case game::Phase_IN_PROGRESS:
        remembered_->GameInProgress(session->GameData.GameId);
        runtime_.sleep(kInProgressPause);
        break;
      case game::Phase_CHAMP_SELECT: {
        // A failed poll (the client gone, a set that cannot be read) ends
        // the loop; what it learnt of the champion stays remembered.
        auto champ = ChampSelect();
        if (!champ) return champ.error();
        runtime_.sleep(kChampSelectPause);
        break;
      }
      default:
        if (remembered_->GameStarted()) startAfterGameTask();
        remembered_->SetGameStarted(false);
        runtime_.sleep(kIdlePause);
        break;
    }
  }
}

void RebuildPacer::Wait() {
  if (runtime_.since(started_) >= kHealthyLoop) pause_ = kFirstPause;
  runtime_.sleep(pause_);
  pause_ = std::min(pause_ * 2, kLongestPause);
}

}  // namespace background
