/*
 * Polls the client, turns what it learns into events for the game state, and carries out the
 * actions the state answers with. An event enters through Games::Handle, which applies it under
 * the lock, does the after-game part itself and returns the rest to Background::carryOut, whose
 * steps raise further events until no action is left. After-game reads and writes are scheduled
 * jobs that report back through Handle too, so the watcher and the jobs share the state and the
 * client handle, both guarded by one lock. Loop registers its client with the games before the
 * first poll, because the jobs take their handle from there.
 */
#include "background/background.h"

#include <algorithm>

#include "game/game.h"
#include "plog/plog.h"
#include "setfile/setfile.h"
#include "util/format.h"
#include "util/platform.h"

namespace background {

namespace {

// Why a request to the client failed, for the player: its status when the
// client answered one, otherwise what went wrong.

}  // namespace

Games::Games(std::shared_ptr<settingsdb::SettingsDB> settingsDB, std::unique_ptr<Scheduler> scheduler,
             std::function<util::ProgramTime()> now)
    : settingsDB_(std::move(settingsDB)), scheduler_(std::move(scheduler)), now_(std::move(now)) {}

std::vector<Action> Games::Handle(const Event& event) {
  std::vector<Action> actions;
  {
    std::lock_guard<std::mutex> guard(lock_);
    actions = state_.On(event, now_());
  }
  // Wakes AwaitReads, which looks at the state again. The lock is already released here: carryOut
  // takes the same non-recursive mutex and can call Handle again, so holding it any longer would
  // deadlock.
  changed_.notify_all();
  std::vector<Action> forWatcher;
  for (const Action& action : actions) carryOut(action, forWatcher);
  return forWatcher;
}

void Games::carryOut(const Action& action, std::vector<Action>& forWatcher) {
  if (std::holds_alternative<AwaitRead>(action) || std::holds_alternative<ReadSets>(action) ||
      std::holds_alternative<MakeDefault>(action) || std::holds_alternative<SendSet>(action)) {
    forWatcher.push_back(action);
  } else if (const auto* tell = std::get_if<Tell>(&action)) {
    plog::Tell(plog::Message{tell->kind, tell->sentence, tell->detail, tell->status});
  } else if (const auto* log = std::get_if<Log>(&action)) {
    plog::Infof("%s", log->line);
  } else if (const auto* look = std::get_if<LookAgain>(&action)) {
    std::shared_ptr<lolclient::LoLClient> client;
    const util::ProgramTime deadline = look->deadline;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // The copy keeps the client alive and lets the request run without the lock, even if
      // UseClient replaces the handle meanwhile.
      client = client_;
    }
    // Taken before the request, so PhaseSeen carries the time of the question and not that of a
    // slow answer.
    util::ProgramTime asked = now_();
    // The look is bounded by closing's deadline, less what reading and
    // storing the game's bindings takes: a client that hangs cannot hold
    // Ravo open.
    util::ProgramTime left = deadline - kQuitReadAndWrite - asked;
    if (client && left > util::ProgramTime::zero()) {
      // A rest too short to count in whole milliseconds still gives a bound of 1 ms, not 0.
      auto within = std::max(util::RealTimeOf(left), std::chrono::milliseconds(1));
      if (auto session = client->GetGameSession(within)) {
        Handle(PhaseSeen{session->GetPhase(), session->GameData.GameId, asked});
      } else {
        plog::Infof("the last look at the game before closing failed: %s", session.error().text);
      }
    }
    // Handed on whether the look succeeded, failed or was skipped, so closing goes on in each
    // case.
    Handle(Quit{deadline});
  } else if (const auto* read = std::get_if<ReadBindings>(&action)) {
    // The id is copied into the job because `read` points into an action that may be gone when the
    // job runs. The job also uses `this`, so the games must outlive it.
    scheduler_->Schedule(read->save, read->at, [this, save = read->save] {
      std::shared_ptr<lolclient::LoLClient> client;
      {
        std::lock_guard<std::mutex> guard(lock_);
        client = client_;
      }
      // A missing client is reported as a failed read, so the state gets an answer for this save
      // either way.
      Handle(AfterGameRead{save, client ? client->GetKeyBindings() : util::Fail("no client was found")});
    });
  } else if (const auto* store = std::get_if<StoreBindings>(&action)) {
    scheduler_->Schedule(store->save, store->at, [this, store = *store] {
      // Read before the write, so Written reports the generation this try began with.
      uint64_t generation = settingsDB_->Generation(store.champion);
      // The file holds the set sent in champion select, unless it was
      // changed while the game went on.
      bool changed = false;
      // Compared before the write below replaces the file. A file that still holds the sent set
      // gives false; one that is missing, unreadable or different gives true. When no set was
      // sent, it stays false.
      if (store.sent) {
        auto held = settingsDB_->GetKeyBindings(store.champion);
        changed = !held || !*held || **held != *store.sent;
      }
      auto stored = settingsDB_->PutKeyBindings(store.champion, store.bindings, settingsdb::Change::kAfterGame,
                                                store.onlyIfGeneration);
      Handle(Written{store.save, stored, generation, stored && changed});
      // The after-game work is over: what it took goes back.
      if (stored) util::ReleaseFreedMemory();
    });
  }
}

void Games::UseClient(std::shared_ptr<lolclient::LoLClient> client) {
  std::lock_guard<std::mutex> guard(lock_);
  client_ = std::move(client);
}

void Games::AwaitReads() {
  std::unique_lock<std::mutex> guard(lock_);
  // Running out of time is not reported: the watcher goes on with ReadAwaited whether the read
  // ended or not.
  util::WaitWithinRealTime(changed_, guard, kReadBeforeUpdate, [this] { return !state_.ReadUnderWay(); });
}

bool Games::Finish(util::ProgramTime deadline) {
  // Quit goes first because carrying out its actions can add jobs, which WaitIdle then waits for
  // as well.
  Handle(Quit{deadline});
  if (scheduler_->WaitIdle(deadline)) return true;
  Handle(Deadline{});
  return false;
}

std::vector<std::string> Games::SavesUnderWay() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_.SavesUnderWay();
}

std::optional<std::string> Games::GameUnderWay() {
  std::lock_guard<std::mutex> guard(lock_);
  return state_.GameUnderWay();
}

std::unique_ptr<Background> NewBackground(std::shared_ptr<lolclient::LoLClient> lolClient,
                                          std::shared_ptr<const datadragon::Catalogue> champions,
                                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                          std::shared_ptr<Games> games, LackingChampion lacking) {
  // No Runtime is passed, so the watcher gets the defaults: the program's clock, pauses that
  // events can end, and the event stream.
  return std::make_unique<Background>(std::move(lolClient), std::move(champions), std::move(settingsDB),
                                      std::move(games), std::move(lacking));
}

util::Result<keybindings::KeyBindings> Background::NoDefaultKeybindings() {
  // A failed read returns here, before anything is stored, so an error answer cannot become the
  // default set.
  RAVO_TRY_ASSIGN(keybindings::KeyBindings keyBindings, lolClient_->GetKeyBindings());
  RAVO_TRY(settingsDB_->PutKeyBindings(settingsdb::kDefault, keyBindings, settingsdb::Change::kFirstDefault));
  return keyBindings;
}

StoredSet Background::stored(std::string_view name) {
  // When the read succeeds but finds no set, the kind stays as StoredSet starts out.
  StoredSet set;
  set.file = setfile::FileName(name).value_or(std::string(name));
  auto read = settingsDB_->GetKeyBindings(name);
  if (!read) {
    set.kind = StoredSet::Kind::kUnreadable;
    set.why = plog::Why(read.error());
    set.detail = read.error().text;
    // Undo is advised only when the store holds versions for the name. A damaged file that another
    // program put there has none, so the player is told to delete it.
    set.advice = settingsDB_->Holds(name).versions
                     ? util::Format("Type undo %s to bring back the set Ravo last stored for it.", name)
                     : util::Format("Type delete %s to remove the file (undo %s brings it back).", name, name);
  } else if (*read) {
    set.kind = StoredSet::Kind::kSet;
    set.bindings = **read;
  }
  return set;
}

util::Result<void> Background::carryOut(std::vector<Action> todo) {
  // New actions go to the end: if A of A, B yields C, the order is A, B, C. The loop uses an
  // index, and the insertion waits until a step is done, because growing the vector invalidates
  // iterators and the pointers `read`, `make` and `set`.
  for (size_t next = 0; next < todo.size(); ++next) {
    std::vector<Action> then;
    if (std::holds_alternative<AwaitRead>(todo[next])) {
      games_->AwaitReads();
      then = games_->Handle(ReadAwaited{});
    } else if (const auto* read = std::get_if<ReadSets>(&todo[next])) {
      then = games_->Handle(SetsRead{read->champion, stored(read->champion), stored(settingsdb::kDefault)});
    } else if (const auto* make = std::get_if<MakeDefault>(&todo[next])) {
      auto made = NoDefaultKeybindings();
      // The state hears of the failure before a lost client ends the loop, since the next watcher
      // goes on from that same state.
      then = games_->Handle(DefaultMade{make->champion, made});
      if (!made && lolclient::ClientGone(made.error())) return std::unexpected(made.error());
    } else if (const auto* set = std::get_if<SendSet>(&todo[next])) {
      pace();
      auto patched = lolClient_->PatchKeyBindings(set->bindings);
      if (!patched) {
        const util::Error& error = patched.error();
        then = games_->Handle(SetNotApplied{set->champion, plog::Why(error), error.text});
        // A client that is gone will not take any later try either.
        if (lolclient::ClientGone(error)) return std::unexpected(error);
      } else {
        // Measures from the last session answer that showed champion select to the moment the
        // update was accepted.
        auto answered = runtime_.realNow();
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(answered - champSelectSeen_);
        // Has three values: true or false when the listener can tell whether champion select had
        // ended by the answer, and empty when it cannot or there is no listener.
        std::optional<bool> inChampSelect;
        if (listener_) {
          if (auto ended = listener_->ChampSelectEnded(champSelectAsked_, answered)) inChampSelect = !*ended;
        }
        then = games_->Handle(SetApplied{set->champion, since, inChampSelect});
      }
    }
    todo.insert(todo.end(), then.begin(), then.end());
  }
  return {};
}

std::optional<std::string> Background::championOf(int64_t number) {
  std::string key = std::to_string(number);
  const datadragon::models::Champion* found = champions_->ByKey(key);
  if ((found == nullptr || found->Name.empty()) && lacking_) {
    // A champion newer than the list, or a list kept partial.
    champions_ = lacking_(key);
    // `found` pointed into the list just replaced, so it must be looked up again in the new one.
    found = champions_->ByKey(key);
  }
  if (found == nullptr || found->Name.empty()) {
    // The record lives in the games, not in the watcher, so a watcher built again does not repeat
    // the sentence.
    if (games_->told().First("unknown champion " + key)) {
      plog::Tell(plog::Kind::kProblem,
                 util::Format("Ravo does not know the champion numbered %s, so it leaves the key bindings as they "
                              "are.",
                              key));
    }
    return std::nullopt;
  }
  return found->Name;
}

util::Result<std::optional<std::string>> Background::ChampSelect() {
  util::Result<int64_t> champNum = lolClient_->GetLockedChampion();
  if (!champNum) {
    const util::Error& error = champNum.error();
    // The state learns of the unread champion before the poll fails, so the game keeps that
    // knowledge when the watcher is rebuilt.
    RAVO_TRY(carryOut(games_->Handle(ChampionUnread{plog::Why(error)})));
    return std::unexpected(error);
  }
  // Number 0 means none is locked in. The last field of ChampionLocked keeps that apart from an
  // unknown number, as both give no name: 0 yields (none, true), 99999 on no list yields (none,
  // false).
  std::optional<std::string> champ = *champNum == 0 ? std::nullopt : championOf(*champNum);
  // From here the game is this champion's, whatever happens to its set.
  RAVO_TRY(carryOut(games_->Handle(ChampionLocked{champ, woken_, *champNum == 0})));
  return champ;
}

util::Result<void> Background::ChampionAtEnd() {
  util::Result<int64_t> champNum = lolClient_->GetLockedChampion();
  // A client that no longer names the champion once champion select is over
  // leaves the last one read; one that is gone is found by the next poll.
  if (!champNum || *champNum == 0) return {};
  // The event needs its namespace here: inside this class the bare name means the method.
  return carryOut(games_->Handle(background::ChampionAtEnd{championOf(*champNum)}));
}

void Background::pause(std::chrono::milliseconds duration) {
  if (runtime_.sleep) {
    runtime_.sleep(duration);
    // An injected sleep cannot be cut short, so the next ChampionLocked must not claim that an
    // event woke the watcher.
    woken_ = false;
  } else {
    woken_ = waker_.Sleep(duration);
  }
}

void Background::pace() {
  // A sliding window over the last sends. With sends at 0, 200 and 500 ms, a fourth at 600 ms
  // waits 0 + 1000 - 600 = 400 ms, then drops the oldest entry and goes out at 1000 ms.
  constexpr std::chrono::seconds kSecond{1};
  util::ProgramTime now = runtime_.now();
  while (!sent_.empty() && now - sent_.front() >= kSecond) sent_.pop_front();
  if (sent_.size() >= kMostUpdatesASecond) {
    std::chrono::milliseconds wait = sent_.front() + kSecond - now;
    if (runtime_.sleep) {
      runtime_.sleep(wait);
    } else {
      // Not the waker's sleep: an event that ended this wait early would break the limit.
      util::Sleep(wait);
    }
    sent_.pop_front();
  }
  // The clock is read again because the wait may have moved it. The entry is made before the
  // update is sent, so refused updates count too.
  sent_.push_back(runtime_.now());
}

void Background::listen() {
  Listener::Seams seams;
  seams.open = [client = lolClient_] {
    return client->OpenEvents([](size_t bytes) {
      plog::Infof("a message of the client's event stream of at least %s bytes was dropped: it is longer than the "
                  "bound of an answer",
                  std::to_string(bytes));
    });
  };
  // `listener_` is the last member declared and so the first destroyed, before the `waker_` this
  // callback uses. Keep that order.
  seams.wake = [this] { waker_.Wake(); };
  seams.log = [](const std::string& line) { plog::Infof("%s", line); };
  listener_ = std::make_unique<Listener>(std::move(seams));
}

util::Error Background::Loop() {
  plog::Infof("Background loop started");
  games_->UseClient(lolClient_);
  games_->Handle(WatcherBuilt{});
  if (runtime_.listen) listen();
  for (;;) {
    // Between changes too, the folder's lock is kept this Ravo's: a lock
    // file removed is taken again before a second Ravo could take it.
    (void)settingsDB_->KeepLock();
    // Both clocks are read before the request, because the phase in the answer may already have
    // changed by the time it arrives.
    util::ProgramTime asked = runtime_.now();
    auto askedReal = runtime_.realNow();
    auto session = lolClient_->GetGameSession();
    if (!session) return session.error();
    game::Phase phase = session->GetPhase();
    if (phase == game::Phase_CHAMP_SELECT) {
      // Set before ChampSelect runs below, as carryOut measures an accepted update against these
      // two times.
      champSelectAsked_ = askedReal;
      champSelectSeen_ = runtime_.realNow();
    }
    if (listener_) listener_->Polled(phase, askedReal);
    games_->Handle(PhaseSeen{phase, session->GameData.GameId, asked});
    // True for one poll only, as `lastPhase_` is overwritten next. ChampSelect then InProgress
    // gives true, ChampSelect then Lobby false. A new watcher starts at no game, so its first poll
    // cannot give true.
    bool selectEnded = lastPhase_ == game::Phase_CHAMP_SELECT &&
                       (phase == game::Phase_GAME_START || phase == game::Phase_IN_PROGRESS);
    lastPhase_ = phase;
    if (selectEnded) {
      if (auto read = ChampionAtEnd(); !read) return read.error();
    }
    switch (phase) {
      case game::Phase_IN_PROGRESS:
        pause(kInProgressPause);
        break;
      case game::Phase_CHAMP_SELECT: {
        // A failed poll (the client gone) ends the loop; what it learnt of
        // the champion stays with the game.
        auto champ = ChampSelect();
        if (!champ) return champ.error();
        pause(kChampSelectPause);
        break;
      }
      default:
        // The start of a game lands here too, so without an event the next poll is 10 s away.
        pause(kIdlePause);
        break;
    }
  }
}

void RebuildPacer::Wait() {
  // Counted from Started(), so each loop must be marked before it runs, or an old start time would
  // make a short loop look healthy.
  if (runtime_.now() - started_ >= kHealthyLoop) pause_ = kFirstPause;
  if (runtime_.sleep) {
    runtime_.sleep(pause_);
  } else {
    util::Sleep(pause_);
  }
  // Instant failures wait 1, 2, 4, 8, then 15 s, as 16 is cut to the limit. After a loop of a
  // minute the next waits are 1 and 2 s again.
  pause_ = std::min(pause_ * 2, kLongestPause);
}

}  // namespace background
