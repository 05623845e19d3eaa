#include "background/game_state.h"

#include <algorithm>

#include "util/format.h"

namespace background {

namespace {

constexpr std::string_view kTooLate = "the client took them only after champion select had ended";

}  // namespace

std::vector<Action> GameState::On(const Event& event, util::ProgramTime now) {
  std::vector<Action> actions;
  std::visit(
      [&](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, PhaseSeen> || std::is_same_v<E, ChampionLocked> ||
                      std::is_same_v<E, SetApplied> || std::is_same_v<E, AfterGameRead> ||
                      std::is_same_v<E, Written> || std::is_same_v<E, Quit>) {
          on(e, now, actions);
        } else if constexpr (std::is_same_v<E, WatcherBuilt>) {
          lastSetChamp_.clear();
          lastSent_.reset();
        } else {
          on(e, actions);
        }
      },
      event);
  return actions;
}

std::vector<std::string> GameState::SavesUnderWay() const { return saves_.Champions(); }

std::optional<std::string> GameState::GameUnderWay() const {
  if (stage_ == Stage::kInGame && current_.name && current_.applied && current_.unreadBecause.empty()) return current_.name;
  return std::nullopt;
}

bool GameState::ReadUnderWay() const { return saves_.Reading(); }

bool GameState::selectOpen() const { return stage_ == Stage::kChampSelect || stage_ == Stage::kStarting; }

void GameState::on(const PhaseSeen& seen, util::ProgramTime now, std::vector<Action>& actions) {
  // A look begun before a game's end was seen, answered after it, tells of
  // the game that has ended: not of a game again.
  if (seen.phase == game::Phase_IN_PROGRESS && seen.askedAt && gameEndedAt_ && *seen.askedAt < *gameEndedAt_) return;
  // A game ends when "InProgress" gives way to any other phase, a champion
  // select included (the end was missed, or the next queue came at once).
  if (stage_ == Stage::kInGame && seen.phase != game::Phase_IN_PROGRESS) {
    stage_ = Stage::kNone;
    gameEndedAt_ = now;
    gameEnded(now, seen.phase == game::Phase_CHAMP_SELECT, actions);
  }
  switch (seen.phase) {
    case game::Phase_CHAMP_SELECT: champSelectSeen(seen.gameId, seen.askedAt.value_or(now), actions); break;
    case game::Phase_GAME_START:
      if (selectOpen()) {
        champSelectEnded();
        stage_ = Stage::kStarting;
      }
      break;
    case game::Phase_IN_PROGRESS: gameSeen(seen.gameId, actions); break;
    default: leftWithoutGame(seen.phase, actions); break;
  }
}

void GameState::champSelectSeen(int64_t gameId, util::ProgramTime asked, std::vector<Action>& actions) {
  if (stage_ != Stage::kChampSelect) {
    // A champion select begins: a new game, whatever came before, unless it
    // is the one the client lost for a moment (by its id). (A watcher built
    // again in the middle of one goes on.)
    if (!bringBack(gameId)) {
      forget();
      failureLogged_ = false;
      refusalTold_ = false;
      // Each champion select is told its set, the same champion's too.
      lastSetChamp_.clear();
    }
    kept_.reset();
    lastSent_.reset();
    stage_ = Stage::kChampSelect;
  } else if (current_.took && asked >= *current_.took) {
    // Still champion select after the client took the set: in time.
    current_.applied = true;
    current_.took.reset();
    if (current_.name) tellApplied(*current_.name, actions);
  }
  if (gameId != 0) current_.gameId = gameId;
}

void GameState::gameSeen(int64_t gameId, std::vector<Action>& actions) {
  if (selectOpen()) {
    // The game of the champion select before it.
    champSelectEnded();
    stage_ = Stage::kInGame;
    current_.gameId = gameId;
    gameId_ = gameId;
    notStoredTold_ = false;
    tellNotStored(true, actions);
  } else if (stage_ == Stage::kNone) {
    // A game seen without its champion select is no champion's, unless it is
    // the game seen before (by its id), after a moment without it.
    bool same = gameId != 0 && current_.name && current_.gameId == gameId;
    if (!same && (current_.name || !bringBack(gameId))) forget();
    stage_ = Stage::kInGame;
    if (!same || gameId != gameId_) notStoredTold_ = false;
    gameId_ = gameId;
    tellNotStored(same, actions);
  } else if (gameId != 0 && gameId_ != 0 && gameId != gameId_) {
    // Another game in progress: the end of the last one was missed, and this
    // one was seen without its champion select.
    if (std::optional<std::string> champion = GameUnderWay()) {
      actions.push_back(Tell{util::Format(
          "The end of the game of %s was not seen (another game began), so the bindings it ended with were not "
          "stored.",
          *champion), plog::Kind::kProblem});
    }
    forget();
    kept_.reset();
    gameId_ = gameId;
    notStoredTold_ = false;
    tellNotStored(false, actions);
  }
}

void GameState::tellNotStored(bool selectSeen, std::vector<Action>& actions) {
  if (notStoredTold_ || GameUnderWay()) return;
  notStoredTold_ = true;
  const char* advice = "before your next champion select, to store them.";
  if (!current_.unreadBecause.empty()) {
    actions.push_back(Tell{util::Format(
        "This game's champion could not be read in champion select (%s), so the key bindings this game ends with "
        "will not be stored by themselves: after the game, type your champion's name, %s",
        current_.unreadBecause, advice), plog::Kind::kNeedsPlayer});
  } else if (current_.name) {
    actions.push_back(Tell{util::Format(
        "The key bindings of %s were not applied in champion select (%s), so the key bindings this game ends with "
        "will not be stored by themselves: after the game, type %s, %s",
        *current_.name, notAppliedText(), *current_.name, advice), plog::Kind::kNeedsPlayer});
  } else {
    actions.push_back(Tell{util::Format(
        "%s, so the key bindings this game ends with will not be stored by themselves: after the game, type your "
        "champion's name, %s",
        selectSeen ? "Ravo did not know this game's champion in champion select"
                   : "Ravo did not see this game's champion select",
        advice), plog::Kind::kNeedsPlayer});
  }
}

std::string GameState::notAppliedText() const {
  return current_.notAppliedBecause.empty() ? std::string("the client accepted no update") : current_.notAppliedBecause;
}

void GameState::leftWithoutGame(game::Phase phase, std::vector<Action>& actions) {
  if (!selectOpen()) return;
  current_.unreadBecause.clear();
  champSelectEnded();
  stage_ = Stage::kNone;
  if (phase == game::Phase_NO_GAME && current_.gameId != 0 && current_.name && current_.applied) {
    // No session at all: a client restarted in champion select says so for
    // a moment. Its champion stays only for that champion select, or its
    // game, seen again by its id.
    actions.push_back(Log{util::Format("the client has no session in champion select (restarted?): %s stays the "
                                       "champion if the same champion select comes back",
                                       *current_.name)});
    letGo(current_.generation);
    return;
  }
  // Champion select ended without a game (a dodge): its champion is no later
  // game's.
  if (current_.name) {
    actions.push_back(
        Log{util::Format("champion select ended without a game, so %s is no later game's champion", *current_.name)});
    forget();
  }
}

void GameState::champSelectEnded() {
  if (!current_.took) return;
  current_.took.reset();
  if (!current_.applied) current_.notAppliedBecause = kTooLate;
}

void GameState::tellApplied(const std::string& champion, std::vector<Action>& actions) {
  if (champion == lastSetChamp_) return;
  actions.push_back(Tell{util::Format("Successfully set keybindings for %s\n", champion), plog::Kind::kDone, {},
                         util::Format("%s's set is in the client", champion)});
  // The line names the champion whatever set went out: the default is said.
  if (!lastSentOwn_) {
    actions.push_back(Tell{util::Format("(your default set: %s has none of its own)", champion), plog::Kind::kDone});
  }
  lastSetChamp_ = champion;
}

void GameState::gameEnded(util::ProgramTime now, bool nextSelect, std::vector<Action>& actions) {
  // Typing the name stores the bindings the game ended with only until the
  // next champion's set is in the client.
  auto remedy = [nextSelect](const std::string& name) {
    return " " + (nextSelect ? std::string("The next champion select has begun: once its set is in the client, the "
                                           "bindings this game ended with are gone from it.")
                             : TypeNow(name));
  };
  if (!current_.unreadBecause.empty()) {
    // Which champion the game was played with is not known: the champion
    // locked in last could not be read before it began.
    actions.push_back(Tell{util::Format(
        "The key bindings of this game's champion were not applied in champion select (the champion locked in "
        "could not be read: %s), so this game's bindings were not stored.%s",
        current_.unreadBecause, remedy("your champion's name")), plog::Kind::kNeedsPlayer});
    forget();
    return;
  }
  if (!current_.name) {
    if (notStoredTold_) {
      actions.push_back(Tell{"This game has ended, and its key bindings were not stored." +
                                 remedy("your champion's name"),
                             plog::Kind::kNeedsPlayer});
    }
    return;
  }
  const std::string& champion = *current_.name;
  if (!current_.applied) {
    // The game was played with bindings that were never this champion's.
    actions.push_back(Tell{util::Format(
        "The key bindings of %s were not applied in champion select (%s), so this game's bindings were not stored "
        "over them.%s",
        champion, notAppliedText(), remedy(champion)), plog::Kind::kNeedsPlayer});
    letGo(current_.generation);
    return;
  }
  std::optional<keybindings::KeyBindings> sent;
  if (lastSent_ && lastSentOwn_ && lastSent_->first == champion) sent = lastSent_->second;
  saves_.Begin(champion, current_.generation, std::move(sent), now, actions);
}

void GameState::letGo(uint64_t generation) {
  if (current_.generation != generation || !current_.name) return;
  // The same game seen again goes on with its champion.
  if (stage_ == Stage::kInGame) return;
  if (current_.applied) kept_ = Kept{*current_.name, current_.gameId};
  forget();
}

bool GameState::bringBack(int64_t gameId) {
  if (gameId == 0 || !kept_ || kept_->gameId != gameId) return false;
  current_ = Locked{std::move(kept_->name), true, std::nullopt, {}, current_.generation + 1, gameId, {}};
  kept_.reset();
  return true;
}

void GameState::forget() { current_ = Locked{std::nullopt, false, std::nullopt, {}, current_.generation + 1, 0, {}}; }

void GameState::on(const ChampionAtEnd& atEnd, std::vector<Action>& actions) {
  if (stage_ == Stage::kNone) return;
  if (!atEnd.name || atEnd.name == current_.name || !current_.unreadBecause.empty()) return;
  // Swapped in after the last look at champion select: the game is played
  // with this champion, and none of its set was sent.
  actions.push_back(Log{util::Format("the champion locked in when champion select ended is %s, not %s: swapped in "
                                     "after the last look",
                                     *atEnd.name, current_.name.value_or("none"))});
  current_ = Locked{atEnd.name, false, std::nullopt, util::Format("%s was swapped in after Ravo's last look at "
                                                                  "champion select", *atEnd.name),
                    current_.generation + 1, current_.gameId, {}};
  kept_.reset();
  if (stage_ == Stage::kInGame) tellNotStored(true, actions);
}

void GameState::on(const ChampionUnread& unread, std::vector<Action>& /*actions*/) {
  if (selectOpen()) current_.unreadBecause = unread.because;
}

void GameState::on(const ChampionLocked& locked, util::ProgramTime now, std::vector<Action>& actions) {
  current_.unreadBecause.clear();
  // A lock-in is never taken back within its champion select: a client that
  // names none after one (restarted, and not knowing it yet) leaves it.
  if (locked.noneLocked && current_.name && selectOpen()) return;
  // The same champion keeps what was applied for it; another starts afresh.
  if (locked.name != current_.name) {
    current_.applied = false;
    current_.took.reset();
    current_.notAppliedBecause.clear();
  }
  current_.name = locked.name;
  ++current_.generation;
  kept_.reset();
  byStream_ = locked.byStream;
  if (!locked.name) return;
  // The bindings of the last game are read before anything is sent: a read
  // still in its pause is made now, and the update waits for it.
  if (saves_.NextLocked(now, actions)) {
    actions.push_back(AwaitRead{});
    return;
  }
  actions.push_back(ReadSets{*locked.name});
}

void GameState::on(const ReadAwaited& /*awaited*/, std::vector<Action>& actions) {
  saves_.Overtaken(current_.name.value_or("the next champion"), actions);
  if (current_.name) actions.push_back(ReadSets{*current_.name});
}

bool GameState::firstTold(const StoredSet& set) {
  if (set.kind != StoredSet::Kind::kUnreadable) {
    unreadableTold_.erase(set.file);
    return false;
  }
  return unreadableTold_.insert(set.file).second;
}

void GameState::on(const SetsRead& read, std::vector<Action>& actions) {
  if (read.champion != current_.name) return;
  using Kind = StoredSet::Kind;
  const std::string& champion = read.champion;
  const StoredSet& own = read.own;
  const StoredSet& fallback = read.fallback;
  bool tellOwn = firstTold(own);
  bool tellFallback = firstTold(fallback);
  auto unreadable = [](const StoredSet& set) { return util::Format("%s cannot be read (%s)", set.file, set.why); };
  // The technical reasons, for the log.
  auto detail = [](const StoredSet& set, const StoredSet& other) {
    std::string both = set.kind == Kind::kUnreadable ? set.detail : std::string();
    if (other.kind == Kind::kUnreadable && !other.detail.empty()) both += (both.empty() ? "" : "; ") + other.detail;
    return both;
  };
  switch (own.kind) {
    case Kind::kSet:
      send(own.bindings, false, actions, true);
      return;
    case Kind::kNone:
      if (fallback.kind == Kind::kSet) {
        send(fallback.bindings, false, actions);
      } else if (fallback.kind == Kind::kNone) {
        makingStandIn_ = false;
        actions.push_back(MakeDefault{champion});
      } else {
        if (tellFallback) {
          actions.push_back(Tell{util::Format("%s, so %s, which has no set of its own, gets none in this champion "
                                              "select: the client keeps the bindings it has. %s",
                                              unreadable(fallback), champion, fallback.advice),
                                 plog::Kind::kProblem, detail(fallback, own)});
        }
        notApplied(util::Format("%s cannot be read: %s", fallback.file, fallback.why));
      }
      return;
    case Kind::kUnreadable: {
      std::string because = util::Format("%s cannot be read: %s", own.file, own.why);
      if (fallback.kind == Kind::kUnreadable) {
        if (tellOwn || tellFallback) {
          actions.push_back(Tell{util::Format("%s, nor can %s, so the client keeps the bindings it has for %s. %s",
                                              unreadable(own), unreadable(fallback), champion, own.advice),
                                 plog::Kind::kProblem, detail(own, fallback)});
        }
        notApplied(because);
        return;
      }
      if (tellOwn) {
        actions.push_back(Tell{util::Format("%s, so %s gets the default set in this champion select. %s",
                                            unreadable(own), champion, own.advice),
                               plog::Kind::kProblem, own.detail});
      }
      standInBecause_ = because;
      if (fallback.kind == Kind::kSet) {
        send(fallback.bindings, true, actions);
      } else {
        makingStandIn_ = true;
        actions.push_back(MakeDefault{champion});
      }
      return;
    }
  }
}

void GameState::on(const DefaultMade& made, std::vector<Action>& actions) {
  if (made.champion != current_.name) return;
  if (!made.bindings) {
    notApplied(util::Format("the default set could not be made: %s", plog::Why(made.bindings.error())));
    actions.push_back(Log{util::Format("the default set could not be made: %s", made.bindings.error().text)});
    return;
  }
  actions.push_back(Tell{"No default key bindings found. Set current key bindings as default.", plog::Kind::kDone});
  send(*made.bindings, makingStandIn_, actions);
}

void GameState::send(const keybindings::KeyBindings& bindings, bool standIn, std::vector<Action>& actions,
                     bool own) {
  // An event of the stream (the session sent again, a flicker) sends only
  // what changes the client; the polls send the set again every second, so
  // a set refused once still arrives.
  if (byStream_ && lastSent_ && lastSent_->first == *current_.name && lastSent_->second == bindings) return;
  lastSent_.emplace(*current_.name, bindings);
  lastSentOwn_ = own;
  sendingStandIn_ = standIn;
  actions.push_back(SendSet{*current_.name, bindings});
}

void GameState::notApplied(const std::string& because) {
  if (!current_.applied && current_.notAppliedBecause.empty()) current_.notAppliedBecause = because;
}

void GameState::on(const SetApplied& applied, util::ProgramTime now, std::vector<Action>& actions) {
  bool current = current_.name == applied.champion;
  if (sendingStandIn_) {
    // The client holds the default now, not the champion's own set.
    if (current) {
      current_.applied = false;
      current_.took.reset();
      current_.notAppliedBecause = standInBecause_;
    }
    return;
  }
  if (current && !current_.applied) {
    if (applied.inChampSelect) {
      // The event stream orders the answer and the end of champion select.
      current_.applied = *applied.inChampSelect;
      current_.took.reset();
      if (!current_.applied) {
        // Told as the game begins.
        current_.notAppliedBecause = kTooLate;
        return;
      }
    } else if (applied.sinceChampSelectSeen && *applied.sinceChampSelectSeen <= kPromptAnswer) {
      current_.applied = true;
      current_.took.reset();
    } else {
      // In time only if a phase read begun after this still shows champion
      // select: the player is told then, either way.
      if (!current_.took) current_.took = now;
      return;
    }
  }
  tellApplied(applied.champion, actions);
}

void GameState::on(const SetNotApplied& notApplied, std::vector<Action>& actions) {
  if (!sendingStandIn_) this->notApplied(notApplied.because);
  bool first = !failureLogged_;
  failureLogged_ = true;
  if (!sendingStandIn_ && !refusalTold_ && current_.name == notApplied.champion && !current_.applied) {
    // Said in champion select, once, while the player can still do
    // something about it; a later success is said again.
    refusalTold_ = true;
    if (lastSetChamp_ == notApplied.champion) lastSetChamp_.clear();
    actions.push_back(Tell{util::Format("%s's set could not be put in the client (%s); Ravo tries again every "
                                        "second until the game starts.",
                                        notApplied.champion, notApplied.because),
                           plog::Kind::kProblem});
  }
  if (notApplied.refusal.empty()) return;
  // The cause goes with the first failure of a champion select only.
  actions.push_back(Log{first ? util::Format("unable to set keybindings to champion %s: %s", notApplied.champion,
                                             notApplied.refusal)
                              : util::Format("unable to set keybindings to champion %s", notApplied.champion)});
}

void GameState::on(const AfterGameRead& read, util::ProgramTime now, std::vector<Action>& actions) {
  if (std::optional<uint64_t> lock = saves_.On(read, now, actions)) letGo(*lock);
}

void GameState::on(const Written& written, util::ProgramTime now, std::vector<Action>& actions) {
  if (std::optional<uint64_t> lock = saves_.On(written, now, actions)) letGo(*lock);
}

void GameState::on(const Quit& quit, util::ProgramTime now, std::vector<Action>& actions) {
  saves_.QuitBy(quit.deadline);
  if (GameUnderWay() && !lookedBeforeQuit_) {
    // The game may have ended since the watcher last looked (it asks every
    // 2 s): one more look, so that its save is not lost to the quit.
    lookedBeforeQuit_ = true;
    actions.push_back(LookAgain{quit.deadline});
    return;
  }
  if (std::optional<std::string> champion = GameUnderWay()) {
    actions.push_back(Tell{util::Format(
        "Ravo closes while a game of %s is in progress, so the bindings it ends with will not be stored.",
        *champion), plog::Kind::kNeedsPlayer});
  }
  saves_.Finish(now, actions);
}

void GameState::on(const Deadline& /*deadline*/, std::vector<Action>& actions) { saves_.Deadline(actions); }

}  // namespace background
