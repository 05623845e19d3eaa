#include "background/game_state.h"

#include <algorithm>

#include "setfile/setfile.h"
#include "util/format.h"

namespace background {

std::vector<Action> GameState::On(const Event& event, util::ProgramTime now) {
  std::vector<Action> actions;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PhaseSeen> || std::is_same_v<E, AfterGameRead> ||
                      std::is_same_v<E, Written> || std::is_same_v<E, Quit>) {
          on(e, now, actions);
        } else if constexpr (std::is_same_v<E, WatcherBuilt>) {
          lastSetChamp_.clear();
        } else {
          on(e, actions);
        }
      },
      event);
  return actions;
}

std::vector<std::string> GameState::SavesUnderWay() const {
  std::vector<std::string> champions;
  for (const auto& [id, save] : saves_) champions.push_back(save.champion);
  return champions;
}

void GameState::on(const PhaseSeen& seen, util::ProgramTime now, std::vector<Action>& actions) {
  if (seen.phase == game::Phase_CHAMP_SELECT && !inChampSelect_) {
    // A champion select begins: what an earlier game left is not this game's.
    // (A watcher built again in the middle of one goes on.)
    current_ = Locked{std::nullopt, false, {}, current_.generation + 1};
    savedName_.reset();
    failureLogged_ = false;
  }
  inChampSelect_ = seen.phase == game::Phase_CHAMP_SELECT;
  switch (seen.phase) {
    case game::Phase_IN_PROGRESS:
      gameStarted_ = true;
      gameId_ = seen.gameId;
      if (seen.gameId != 0 && savedName_ && savedGameId_ == seen.gameId && !current_.name) {
        // The same game again, after a moment without it: its save was early.
        current_ = Locked{std::move(savedName_), true, {}, current_.generation + 1};
        savedName_.reset();
      }
      break;
    case game::Phase_CHAMP_SELECT:
      break;
    default:
      // The first answer that is neither a game nor a champion select ends
      // a game seen in progress.
      if (gameStarted_) gameEnded(now, actions);
      gameStarted_ = false;
      break;
  }
}

void GameState::gameEnded(util::ProgramTime now, std::vector<Action>& actions) {
  if (!current_.name) return;
  const std::string& champion = *current_.name;
  if (!current_.applied) {
    // The game was played with bindings that were never this champion's.
    actions.push_back(Tell{util::Format(
        "The key bindings of %s were not applied in champion select (%s), so this game's bindings were not stored "
        "over them.",
        champion, current_.notAppliedBecause.empty() ? "the client accepted no update" : current_.notAppliedBecause)});
    forgetIfUnchanged(current_.generation);
    return;
  }
  uint64_t id = nextSave_++;
  Save& save = saves_[id];
  save.champion = champion;
  save.lockGeneration = current_.generation;
  save.readAt = now + kAfterGamePause;
  if (quitBy_) save.readAt = std::min(save.readAt, *quitBy_ - kQuitReadAndWrite);
  actions.push_back(ReadBindings{id, champion, save.readAt});
}

void GameState::forgetIfUnchanged(uint64_t generation) {
  if (current_.generation != generation || !current_.name) return;
  if (current_.applied) {
    savedName_ = std::move(current_.name);
    savedGameId_ = gameId_;
  }
  current_ = Locked{std::nullopt, false, {}, current_.generation};
}

void GameState::on(const ChampionLocked& locked, std::vector<Action>& actions) {
  // The same champion keeps what was applied for it; another starts afresh.
  if (locked.name != current_.name) {
    current_.applied = false;
    current_.notAppliedBecause.clear();
  }
  current_.name = locked.name;
  ++current_.generation;
  savedName_.reset();
  if (locked.name) actions.push_back(SendSet{*locked.name});
}

void GameState::on(const SetApplied& applied, std::vector<Action>& actions) {
  if (current_.name == applied.champion) current_.applied = true;
  if (applied.champion != lastSetChamp_) {
    actions.push_back(Tell{util::Format("Successfully set keybindings for %s\n", applied.champion)});
    lastSetChamp_ = applied.champion;
  }
}

void GameState::on(const SetNotApplied& notApplied, std::vector<Action>& actions) {
  if (!current_.applied && current_.notAppliedBecause.empty()) current_.notAppliedBecause = notApplied.because;
  bool first = !failureLogged_;
  failureLogged_ = true;
  if (notApplied.refusal.empty()) return;
  // The cause goes with the first failure of a champion select only.
  actions.push_back(Log{first ? util::Format("unable to set keybindings to champion %s: %s", notApplied.champion,
                                             notApplied.refusal)
                              : util::Format("unable to set keybindings to champion %s", notApplied.champion)});
}

void GameState::on(const AfterGameRead& read, util::ProgramTime now, std::vector<Action>& actions) {
  auto found = saves_.find(read.save);
  // A read asked for again while one was under way (by quitting) is not
  // the save's.
  if (found == saves_.end() || found->second.stage != Save::Stage::kPause) return;
  Save& save = found->second;
  if (!read.bindings) {
    // The champion stays remembered: the next end of a game without a
    // champion select between saves under it.
    actions.push_back(Log{util::Format("failed to get after-game keybindings for %s: %s\n", save.champion,
                                       read.bindings.error().text)});
    saves_.erase(found);
    return;
  }
  save.stage = Save::Stage::kWriting;
  save.bindings = *read.bindings;
  actions.push_back(StoreBindings{read.save, save.champion, *save.bindings, std::nullopt, now});
}

void GameState::on(const Written& written, util::ProgramTime now, std::vector<Action>& actions) {
  auto found = saves_.find(written.save);
  if (found == saves_.end()) return;
  Save& save = found->second;
  if (!save.written) {
    save.written = true;
    save.fileGeneration = written.generation;
    forgetIfUnchanged(save.lockGeneration);
  }
  if (written.result) {
    actions.push_back(Tell{util::Format("Saved keybindings for %s\n", save.champion)});
    saves_.erase(found);
    return;
  }
  const std::string& why = written.result.error().text;
  constexpr size_t kTries = std::size(kAfterGameRetryPauses);
  if (!written.superseded && !quitBy_ && save.retries < kTries) {
    // Tried again with the bindings read, unless the set is stored anew
    // meanwhile.
    std::chrono::seconds pause = kAfterGameRetryPauses[save.retries++];
    actions.push_back(Log{util::Format("failed to save after-game keybindings for %s: %s (trying again in %s s)\n",
                                       save.champion, why, std::to_string(pause.count()))});
    save.stage = Save::Stage::kWaitingToRetry;
    actions.push_back(StoreBindings{written.save, save.champion, *save.bindings, save.fileGeneration, now + pause});
    return;
  }
  givenUp(written.save, why, actions);
}

void GameState::givenUp(uint64_t id, const std::string& why, std::vector<Action>& actions) {
  auto found = saves_.find(id);
  const std::string& champion = found->second.champion;
  actions.push_back(Tell{util::Format("The key bindings %s ended this game with were not stored in %s: %s", champion,
                                      setfile::FileName(champion).value_or(champion), why)});
  saves_.erase(found);
}

void GameState::on(const Quit& quit, util::ProgramTime now, std::vector<Action>& actions) {
  quitBy_ = quit.deadline;
  if (GameUnderWay()) {
    actions.push_back(Tell{util::Format(
        "Ravo closes while a game of %s is in progress, so the bindings it ends with will not be stored.",
        *current_.name)});
  }
  for (auto& [id, save] : saves_) {
    actions.push_back(Tell{util::Format("Finishing the after-game save of %s before closing...", save.champion)});
    switch (save.stage) {
      case Save::Stage::kPause:
        // The pause is kept as far as the deadline allows.
        save.readAt = std::min(save.readAt, quit.deadline - kQuitReadAndWrite);
        actions.push_back(ReadBindings{id, save.champion, save.readAt});
        break;
      case Save::Stage::kWaitingToRetry:
        // The next try is made at once, and is the last.
        save.stage = Save::Stage::kWriting;
        actions.push_back(StoreBindings{id, save.champion, *save.bindings, save.fileGeneration, now});
        break;
      case Save::Stage::kWriting:
        break;
    }
  }
}

void GameState::on(const Deadline& /*deadline*/, std::vector<Action>& actions) {
  while (!saves_.empty()) givenUp(saves_.begin()->first, "Ravo was closed before it could store them", actions);
}

}  // namespace background
