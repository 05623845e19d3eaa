#include "background/background.h"

#include <algorithm>

#include "game/game.h"
#include "plog/plog.h"
#include "setfile/setfile.h"
#include "util/format.h"
#include "util/platform.h"

namespace background {

Games::Games(std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::unique_ptr<Scheduler> scheduler,
             std::function<util::ProgramTime()> now)
    : settingsDB_(std::move(settingsDB)), scheduler_(std::move(scheduler)), now_(std::move(now)) {}

std::optional<std::string> Games::Handle(const Event& event) {
  std::vector<Action> actions;
  {
    std::lock_guard<std::mutex> guard(lock_);
    actions = state_.On(event, now_());
  }
  std::optional<std::string> send;
  for (const Action& action : actions) carryOut(action, send);
  return send;
}

void Games::carryOut(const Action& action, std::optional<std::string>& send) {
  if (const auto* set = std::get_if<SendSet>(&action)) {
    send = set->champion;
  } else if (const auto* tell = std::get_if<Tell>(&action)) {
    plog::Tell(tell->sentence);
  } else if (const auto* log = std::get_if<Log>(&action)) {
    plog::Infof("%s", log->line);
  } else if (const auto* read = std::get_if<ReadBindings>(&action)) {
    scheduler_->Schedule(read->save, read->at, [this, save = read->save] {
      std::shared_ptr<lolclient::LoLClient> client;
      {
        std::lock_guard<std::mutex> guard(lock_);
        client = client_;
      }
      Handle(AfterGameRead{save, client ? client->GetKeyBindings() : util::Fail("no client was found")});
    });
  } else if (const auto* store = std::get_if<StoreBindings>(&action)) {
    scheduler_->Schedule(store->save, store->at, [this, store = *store] {
      uint64_t generation = settingsDB_->Generation(store.champion);
      auto stored = settingsDB_->PutKeyBindings(store.champion, store.bindings, settingsdb::Change::kAfterGame,
                                                store.onlyIfGeneration);
      bool superseded = !stored && store.onlyIfGeneration && generation != *store.onlyIfGeneration;
      Handle(Written{store.save, stored, generation, superseded});
      // The after-game work is over: what it took goes back.
      if (stored) util::ReleaseFreedMemory();
    });
  }
}

void Games::UseClient(std::shared_ptr<lolclient::LoLClient> client) {
  std::lock_guard<std::mutex> guard(lock_);
  client_ = std::move(client);
}

bool Games::Finish(util::ProgramTime deadline) {
  // A game seen in progress may have ended since the watcher last looked (it
  // asks every 2 s): one more look, so that its save is not lost to the quit.
  std::shared_ptr<lolclient::LoLClient> client;
  bool playing = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    client = client_;
    playing = state_.GameUnderWay();
  }
  if (playing && client) {
    if (auto session = client->GetGameSession()) Handle(PhaseSeen{session->GetPhase(), session->GameData.GameId});
  }
  Handle(Quit{deadline});
  if (scheduler_->WaitIdle(deadline)) return true;
  Handle(Deadline{});
  return false;
}

std::vector<std::string> Games::SavesUnderWay() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_.SavesUnderWay();
}

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const datadragon::Catalogue> champions,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<Games> games, LackingChampion lacking) {
  return std::make_unique<Background>(std::move(lolClient), std::move(champions), std::move(settingsDB),
                                      std::move(games), std::move(lacking));
}

util::Result<keybindings::KeyBindings> Background::NoDefaultKeybindings() {
  RAVO_TRY_ASSIGN(keybindings::KeyBindings keyBindings, lolClient_->GetKeyBindings());
  RAVO_TRY(settingsDB_->PutDefaultKeyBindings(keyBindings, settingsdb::Change::kFirstDefault));
  return keyBindings;
}

util::Result<keybindings::KeyBindings> Background::chosenSet(const std::string& champion, std::string* because) {
  // A file that cannot be read costs the player that champion's set until
  // they store a new one: tell them once, with what to do.
  auto read = [&](std::string_view name) -> util::Result<std::optional<keybindings::KeyBindings>> {
    auto stored = settingsDB_->GetKeyBindings(name);
    std::string fileName = setfile::FileName(name).value_or(std::string(name));
    std::string topic = "unreadable " + fileName;
    if (stored) {
      games_->told().Clear(topic);
      return stored;
    }
    *because = util::Format("%s cannot be read (%s)", fileName, stored.error().text);
    if (games_->told().First(topic)) {
      plog::Tell(util::Format("%s; type %s at the console to store the current bindings over it", *because, name));
    }
    return stored;
  };
  RAVO_TRY_ASSIGN(std::optional<keybindings::KeyBindings> keyBindings, read(champion));
  if (keyBindings) return *keyBindings;
  RAVO_TRY_ASSIGN(keyBindings, read(settingsdb::kDefault));
  if (keyBindings) return *keyBindings;
  auto made = NoDefaultKeybindings();
  if (!made) {
    *because = util::Format("the default set could not be made (%s)", made.error().text);
    return made;
  }
  plog::Tell("No default key bindings found. Set current key bindings as default.");
  return made;
}

util::Result<std::optional<std::string>> Background::ChampSelect() {
  RAVO_TRY_ASSIGN(int64_t champNum, lolClient_->GetLockedChampion());
  if (champNum == 0) {
    games_->Handle(ChampionLocked{std::nullopt});
    return std::nullopt;
  }

  std::string key = std::to_string(champNum);
  const datadragon::models::Champion* found = champions_->ByKey(key);
  if ((found == nullptr || found->Name.empty()) && lacking_) {
    // A champion newer than the list, or a list kept partial.
    champions_ = lacking_(key);
    found = champions_->ByKey(key);
  }
  if (found == nullptr || found->Name.empty()) {
    if (games_->told().First("unknown champion " + key)) {
      plog::Infof("unknown champion number %s, key bindings left as they are", key);
    }
    games_->Handle(ChampionLocked{std::nullopt});
    return std::nullopt;
  }
  const std::string champ = found->Name;
  // From here the game is this champion's, whatever happens to its set.
  if (!games_->Handle(ChampionLocked{champ})) return champ;

  std::string because;
  auto keyBindings = chosenSet(champ, &because);
  if (!keyBindings) {
    games_->Handle(SetNotApplied{champ, because, {}});
    return std::unexpected(keyBindings.error());
  }
  if (auto patched = lolClient_->PatchKeyBindings(*keyBindings); !patched) {
    const util::Error& error = patched.error();
    games_->Handle(SetNotApplied{champ, error.status != 0 ? "the client answered " + error.statusText : error.text,
                                error.text});
    // A client that is gone will not take any later try either.
    if (lolclient::ClientGone(error)) return std::unexpected(error);
  } else {
    games_->Handle(SetApplied{champ});
  }
  return champ;
}

util::Error Background::Loop() {
  plog::Infof("Background loop started");
  games_->UseClient(lolClient_);
  games_->Handle(WatcherBuilt{});
  for (;;) {
    // Between changes too, the folder's lock is kept this Ravo's: a lock
    // file removed is taken again before a second Ravo could take it.
    (void)settingsDB_->KeepLock();
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    game::Phase phase = session->GetPhase();
    games_->Handle(PhaseSeen{phase, session->GameData.GameId});
    switch (phase) {
      case game::Phase_IN_PROGRESS:
        runtime_.sleep(kInProgressPause);
        break;
      case game::Phase_CHAMP_SELECT: {
        // A failed poll (the client gone, a set that cannot be read) ends
        // the loop; what it learnt of the champion stays with the game.
        auto champ = ChampSelect();
        if (!champ) return champ.error();
        runtime_.sleep(kChampSelectPause);
        break;
      }
      default:
        runtime_.sleep(kIdlePause);
        break;
    }
  }
}

void RebuildPacer::Wait() {
  if (runtime_.now() - started_ >= kHealthyLoop) pause_ = kFirstPause;
  runtime_.sleep(pause_);
  pause_ = std::min(pause_ * 2, kLongestPause);
}

}  // namespace background
