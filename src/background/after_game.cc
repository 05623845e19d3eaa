/*
 * Keeps a record for each ended game and moves it from the pause to a write, and perhaps to
 * further tries, until it is stored or given up. Nothing is read, written or timed here: methods
 * append actions to the caller's list, some with the time they are due, and the answers come back
 * through the two On overloads with the record's id. An answer whose id has left the map is
 * ignored. QuitBy must come before Finish, which does nothing without a deadline; from then on a
 * failure is final.
 */
#include "background/after_game.h"

#include <algorithm>
#include <utility>

#include "setfile/setfile.h"
#include "util/format.h"

namespace background {

std::string TypeNow(const std::string& name) {
  return util::Format("Type %s now, before your next champion select, to store the bindings you ended it with.",
                      name);
}

void AfterGameSaves::Begin(const std::string& champion, uint64_t lock, std::optional<keybindings::KeyBindings> sent,
                           util::ProgramTime now, std::vector<Action>& actions) {
  // Ids count up and are not used again, so a late answer cannot reach another game's save.
  uint64_t id = next_++;
  Save& save = saves_[id];
  save.champion = champion;
  save.lock = lock;
  save.sent = std::move(sent);
  save.readAt = now + kAfterGamePause;
  // A game can end after the player has quit. Its read then moves forward to leave
  // kQuitReadAndWrite before the deadline, and that time may already be past.
  if (quitBy_) save.readAt = std::min(save.readAt, *quitBy_ - kQuitReadAndWrite);
  actions.push_back(ReadBindings{id, champion, save.readAt});
}

bool AfterGameSaves::NextLocked(util::ProgramTime now, std::vector<Action>& actions) {
  bool reading = false;
  for (auto& [id, save] : saves_) {
    if (save.stage != Save::Stage::kPause) continue;
    reading = true;
    // Set even when the read is not moved: it stops further read tries and changes what the player
    // is told if the read fails.
    save.nextLocked = true;
    // Only a read still ahead is asked for again. As readAt becomes now, a second lock-in finds
    // nothing to move, yet the save still counts as being read.
    if (save.readAt > now) {
      save.readAt = now;
      actions.push_back(ReadBindings{id, save.champion, now});
    }
  }
  return reading;
}

void AfterGameSaves::Overtaken(const std::string& next, std::vector<Action>& actions) {
  for (auto& [id, save] : saves_) {
    // Saves past the pause already hold their bindings, so the next set cannot spoil them. The
    // overtaken flag keeps a second call from telling the player twice.
    if (save.stage != Save::Stage::kPause || save.overtaken) continue;
    // Its answer may hold the set about to be sent: it is not stored. The
    // next set cannot wait into its game for it.
    save.overtaken = true;
    actions.push_back(Log{util::Format("the after-game read of %s was not answered within %s s of the next lock-in, "
                                       "so its answer will not be stored",
                                       save.champion, std::to_string(kReadBeforeUpdate.count()))});
    actions.push_back(Tell{util::Format(
        "The key bindings %s ended this game with were not stored: the client did not answer their read within %s s "
        "of %s's lock-in, and %s's set is sent now, so they are gone from the client (change them again in %s's "
        "next game, and they are stored after it).",
        save.champion, std::to_string(kReadBeforeUpdate.count()), next, next, save.champion), plog::Kind::kProblem});
  }
}

// Gives the lock-in only when the save ends here. A retry, or a read that goes on to be written,
// still needs the champion kept and gives nothing.
std::optional<uint64_t> AfterGameSaves::On(const AfterGameRead& read, util::ProgramTime now,
                                           std::vector<Action>& actions) {
  auto found = saves_.find(read.save);
  // A read asked for again while one was under way (by quitting) is not
  // the save's.
  if (found == saves_.end() || found->second.stage != Save::Stage::kPause) return std::nullopt;
  Save& save = found->second;
  if (save.overtaken) {
    // The player was told when the next set went out.
    actions.push_back(Log{util::Format("the after-game read of %s was answered after the next update went out, so "
                                       "its answer was not stored",
                                       save.champion)});
    // Copied first, because save refers into the map and is gone after the erase.
    uint64_t lock = save.lock;
    saves_.erase(found);
    return lock;
  }
  if (!read.bindings) {
    const util::Error& error = read.bindings.error();
    constexpr size_t kTries = std::size(kAfterGameReadRetryPauses);
    // readTries starts at 0 and picks the pause before it is raised, so failures one to three wait
    // 2, 5 and 8 s, and the fourth falls through to giving up.
    if (!save.nextLocked && !quitBy_ && save.readTries < kTries) {
      // Tried again a few times, while the client holds what the game ended
      // with: until the next lock-in.
      std::chrono::seconds pause = kAfterGameReadRetryPauses[save.readTries++];
      actions.push_back(Log{util::Format("failed to get after-game keybindings for %s: %s (trying again in %s s)\n",
                                         save.champion, error.text, std::to_string(pause.count()))});
      save.readAt = now + pause;
      actions.push_back(ReadBindings{read.save, save.champion, save.readAt});
      return std::nullopt;
    }
    actions.push_back(
        Log{util::Format("failed to get after-game keybindings for %s: %s\n", save.champion, error.text)});
    // The advice depends on the next lock-in: before it the client still holds these bindings and
    // the player can store them by hand; after it they are about to be replaced.
    std::string why = plog::Why(error);
    // Whatever the client gives later is not this game's.
    actions.push_back(Tell{util::Format(
        "The key bindings %s ended this game with were not stored, because they could not be read: %s. %s",
        save.champion, why,
        save.nextLocked ? std::string("The next champion's set goes into the client now, so they are gone from it.")
                        : TypeNow(save.champion)),
        plog::Kind::kNeedsPlayer});
    uint64_t lock = save.lock;
    saves_.erase(found);
    return lock;
  }
  // Leaving kPause here is what makes a second answer to the same read be dropped by the stage
  // check above.
  save.stage = Save::Stage::kWriting;
  save.bindings = *read.bindings;
  // The first write carries no generation to compare with, as none is known until its answer
  // comes. The bindings stay in the save for later tries.
  actions.push_back(StoreBindings{read.save, save.champion, *save.bindings, std::nullopt, now, save.sent});
  return std::nullopt;
}

// The lock-in is handed back with the first answer, whether the write succeeded or failed. Later
// answers for the same save give nothing, so it is released once.
std::optional<uint64_t> AfterGameSaves::On(const Written& written, util::ProgramTime now,
                                           std::vector<Action>& actions) {
  auto found = saves_.find(written.save);
  if (found == saves_.end()) return std::nullopt;
  Save& save = found->second;
  // A later try refused because the set was stored anew meanwhile.
  bool superseded = !written.result && save.written && written.generation != save.fileGeneration;
  std::optional<uint64_t> letGo;
  if (!save.written) {
    // The first write has the bindings: the champion need not be kept.
    save.written = true;
    // Kept from the first answer and sent with each later try. If that was 3 and a failed try
    // answers 4, the set was stored anew in between, and the save is given up.
    save.fileGeneration = written.generation;
    letGo = save.lock;
  }
  if (written.result) {
    actions.push_back(Tell{util::Format("Saved keybindings for %s\n", save.champion), plog::Kind::kDone, {},
                           util::Format("the bindings of %s's last game are stored", save.champion)});
    if (written.changedDuringGame) {
      std::string file = setfile::FileName(save.champion).value_or(save.champion);
      actions.push_back(Tell{util::Format(
          "%s was changed during the game, so the set the game was played with is stored over that change, which "
          "is kept: history %s lists it, and restore brings it back.",
          file, save.champion),
          plog::Kind::kNote});
    }
    saves_.erase(found);
    return letGo;
  }
  const util::Error& failure = written.result.error();
  constexpr size_t kTries = std::size(kAfterGameRetryPauses);
  // The pauses are 5, 30 and 120 s, so a first failure at 25 s leads to tries at 30, 60 and 180 s
  // when each answer comes at once. A fourth failure gives up.
  if (!superseded && !quitBy_ && save.retries < kTries) {
    // Tried again with the bindings read, unless the set is stored anew
    // meanwhile.
    std::chrono::seconds pause = kAfterGameRetryPauses[save.retries++];
    actions.push_back(Log{util::Format("failed to save after-game keybindings for %s: %s (trying again in %s s)\n",
                                       save.champion, failure.text, std::to_string(pause.count()))});
    save.stage = Save::Stage::kWaitingToRetry;
    actions.push_back(
        StoreBindings{written.save, save.champion, *save.bindings, save.fileGeneration, now + pause, save.sent});
    return letGo;
  }
  // The player reads the plain reason, while the log gets the full error text.
  givenUp(written.save, plog::Why(failure), actions, failure.text);
  return letGo;
}

// The id must be in the map, since the result of find is used unchecked. The erase comes last
// because champion refers into the record.
void AfterGameSaves::givenUp(uint64_t id, const std::string& why, std::vector<Action>& actions, std::string detail) {
  auto found = saves_.find(id);
  const std::string& champion = found->second.champion;
  actions.push_back(Tell{util::Format("The key bindings %s ended this game with were not stored in %s: %s.", champion,
                                      setfile::FileName(champion).value_or(champion), why),
                         plog::Kind::kProblem, std::move(detail)});
  saves_.erase(found);
}

// Only notes the deadline. Begin and both On overloads look at it later, so it also binds saves
// that start after quitting.
void AfterGameSaves::QuitBy(util::ProgramTime deadline) { quitBy_ = deadline; }

void AfterGameSaves::Finish(util::ProgramTime now, std::vector<Action>& actions) {
  if (!quitBy_) return;
  for (auto& [id, save] : saves_) {
    actions.push_back(Tell{util::Format(
        "Storing the bindings %s ended the game with before closing... (Ctrl-C again closes Ravo at once)",
        save.champion),
        plog::Kind::kNote});
    switch (save.stage) {
      case Save::Stage::kPause:
        // The pause is kept as far as the deadline allows.
        save.readAt = std::min(save.readAt, *quitBy_ - kQuitReadAndWrite);
        // This may ask for a read that is already pending. Whichever answer comes first moves the
        // save on, and the other is ignored.
        actions.push_back(ReadBindings{id, save.champion, save.readAt});
        break;
      case Save::Stage::kWaitingToRetry:
        // The next try is made at once, and is the last.
        save.stage = Save::Stage::kWriting;
        // No retry follows a failure here, because quitBy_ is set.
        actions.push_back(StoreBindings{id, save.champion, *save.bindings, save.fileGeneration, now, save.sent});
        break;
      case Save::Stage::kWriting:
        // The write is already asked for, and its answer ends the save either way.
        break;
    }
  }
}

// The loop ends because givenUp erases the save it is handed. No lock-in is given back on this
// path.
void AfterGameSaves::Deadline(std::vector<Action>& actions) {
  while (!saves_.empty()) givenUp(saves_.begin()->first, "Ravo was closed before it could store them", actions);
}

// In the order the games ended, with a champion named twice if two of its saves are under way.
std::vector<std::string> AfterGameSaves::Champions() const {
  std::vector<std::string> champions;
  for (const auto& [id, save] : saves_) champions.push_back(save.champion);
  return champions;
}

// A read that was overtaken still counts until its answer arrives, since its save stays in kPause.
bool AfterGameSaves::Reading() const {
  return std::any_of(saves_.begin(), saves_.end(),
                     [](const auto& entry) { return entry.second.stage == Save::Stage::kPause; });
}

}  // namespace background
