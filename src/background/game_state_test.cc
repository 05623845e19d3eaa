/*
 * Plays written-out stories of events, with their times, through background::GameState and
 * compares what comes out with lines of text. Small builders make the events a watcher would hand
 * over, constants and functions hold the longer messages, and a Step ties one event to its time
 * and the lines expected of it. A story is a list of steps, put together with operator+ from a
 * shared opening and its own ending, and Play from game_steps runs it. Order matters within a
 * story: a poll is a phase, then a lock-in, then the sets read, then the client's answer, and each
 * of these builds on the state left by the one before. One test covers the life of games, the
 * other what happens on quitting.
 */
#include "background/game_state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_steps.h"

namespace {

using background::Event;
using background::StoredSet;
using game_steps::kReadGivenUp;
using game_steps::kReadLate;
using game_steps::kYasuoGone;
using game_steps::kSaved;
using game_steps::Quit;
using game_steps::Read;
using game_steps::ReadFailed;
using game_steps::ReadFailedLog;
using game_steps::Set;
using game_steps::Wrote;
// One event, at a time in program seconds, and what it makes happen.
struct Step {
  // Times do not go back within a story, and steps may share one: the four steps of a poll all
  // happen at the same second. The expected lines hold times worked out from this one, so moving a
  // step moves them too: a game whose end is seen at 30 expects its read at 35s.
  double at;
  // Made by one of the builders below, or written out in place where a case needs a field that the
  // builders leave at its default.
  Event event;
  // The expected lines in the order the actions come: "tell" is for the player, "log" for the log,
  // and the others name work to be done, such as "send Yasuo [y]". The list is left out where the
  // event calls for nothing, as with a second accepted update for a champion whose success line
  // has been given.
  std::vector<std::string> says = {};
};
using std::chrono::milliseconds;
using std::chrono::seconds;

// Events, as the watcher hands them over.
Event Phase(const std::string& text, int64_t gameId = 0, std::optional<double> askedAt = std::nullopt) {
  // The text goes through game::Game, so the cases can use the client's own phase names and
  // GetPhase turns them into the value the state machine takes. An empty text stands for a client
  // without a session, which is not the same as "Lobby": the first may keep the champion for the
  // same champion select, the second drops it.
  game::Game session;
  session.Phase = text;
  std::optional<util::ProgramTime> asked;
  // The start of the look is given in seconds like the step's time, and the cast drops what is
  // below a millisecond: 2.9 becomes 2900 ms. It is given where the order of look and event
  // matters. A look that ends at 20.1 but was asked for at 19.9 cannot revive a game whose end was
  // seen at 20.
  if (askedAt) asked = milliseconds(static_cast<int64_t>(*askedAt * 1000));
  // An id of 0 means that the client has not named the game. A champion select without an id still
  // leads into game 7, but coming back after a lost session is matched by id, so the cases about
  // that pass one.
  return background::PhaseSeen{session.GetPhase(), gameId, asked};
}
// Leaves the stream flag off, so this is a lock-in found by a poll. A poll sends the set again
// even when nothing changed: at 11 s in the first case "[y]" goes out a second time, where Heard
// with the same champion and set would send nothing.
Event Locked(const std::string& name) { return background::ChampionLocked{name}; }
// The last flag sets "no champion is locked in yet" apart from a champion that could not be named.
// After a restart in champion select this event leaves the earlier lock-in standing, while a
// ChampionLocked with no name and without the flag makes the game nobody's.
Event NoneLocked() { return background::ChampionLocked{std::nullopt, false, true}; }
// A lock-in the watcher read because an event of the client's stream woke it.
Event Heard(const std::string& name) { return background::ChampionLocked{name, true}; }
// The reason comes back word for word in kUnreadGame and kUnreadAhead, so the three texts must
// change together. The event counts against the game when it is the last read before it: a later
// lock-in that is read well clears it.
Event Unread() { return background::ChampionUnread{"unexpected end of JSON input"}; }
// What the store holds: a set ("[y]"), nothing (""), or a file that cannot
// be read ("!").
StoredSet Stored(const std::string& file, const std::string& what) {
  // The kind is left as it is built when `what` is empty, and that stands for a champion or
  // default with no file. With both empty, the state machine asks for the default to be made
  // instead of sending a set.
  StoredSet set;
  set.file = file;
  // Tested before the check for an empty text, because "!" is not empty either and would otherwise
  // be taken for the name of a set.
  if (what == "!") {
    set.kind = StoredSet::Kind::kUnreadable;
    // The reason and the advice end up in what the player reads. With kai'sa.json they give
    // "kai'sa.json cannot be read (damaged)" and, as the closing sentence, "Type undo to bring it
    // back." The reason is also used when the game begins and ends, there after a colon.
    set.why = "damaged";
    set.advice = "Type undo to bring it back.";
  } else if (!what.empty()) {
    set.kind = StoredSet::Kind::kSet;
    // The text is both the content and the name by which the expected lines know the set, so sets
    // that must be told apart need different texts, as "[y]" and "[y2]" do where the set changes
    // during champion select.
    set.bindings = Set(what);
  }
  return set;
}
// Answers a "read the sets of" action. The default is "[d]" unless a case says otherwise, and that
// shows which set was chosen: "send Kai'Sa [d]" means the default stood in for her own, unreadable
// file.
Event Sets(const std::string& name, const std::string& own, const std::string& fallback = "[d]") {
  // File names matter where a message prints them. Names other than these two get yasuo.json, so a
  // case that prints the file of another champion needs its own branch here.
  std::string file = name == "Kai'Sa" ? "kai'sa.json" : name == "Zed" ? "zed.json" : "yasuo.json";
  // The champion's own set comes first and the default second. Swapping them would still compile,
  // since both are a StoredSet, but the default would then be sent as the champion's own.
  return background::SetsRead{name, Stored(file, own), Stored("default.json", fallback)};
}
// The client took the update at once, or `after` ms after the phase read
// that showed champion select.
Event Applied(const std::string& name, int64_t after = 20) {
  // `after` is independent of the step's time and is what decides whether the answer counts at
  // once. An answer after 950 ms is told straight away, while one after 3000 ms waits for a later
  // look at champion select. The field that says how the event stream orders the answer is left at
  // its default; the stream cases build the event in full to set it.
  return background::SetApplied{name, milliseconds(after)};
}
// An update the client refused.
Event Refused(const std::string& name) {
  // Two texts for two readers: the short one reaches the player through RefusalTold,
  // NotStoredAhead and NotApplied, the long one goes to the log. The log gives the long text at
  // the first refusal in a champion select, and a repeat a second later is logged without it.
  return background::SetNotApplied{name, "the client answered 500 Busy",
                                   "PatchKeyBindings response code is not 200: 500 Busy"};
}
// The bindings are those the client held, now the default. The set is then sent like any other,
// and its success line is followed by a note that the champion has no set of its own.
Event Made(const std::string& name, const std::string& cast1) { return background::DefaultMade{name, Set(cast1)}; }
Event NotMade(const std::string& name) {
  // The failure carries a long text for the log and a short one for the player, as Refused does.
  // The log line at the time of the event has the long one with the request in it, and the
  // messages as the game begins and ends have the short one.
  return background::DefaultMade{name, util::Fail("GET /lol-settings/ready: the League client has not loaded your "
                                                  "settings",
                                                  "the League client has not loaded your settings")};
}
// Follows an "await the read" action and lets the lock-in that was held back go on. If the read
// has been answered by then, as at 21.5 s, the sets are read at once. If it has not, as at 24 s
// after a lock-in at 21 s, the read is given up first, so that a late answer cannot be stored.
const Event kAwaited = background::ReadAwaited{};
// The same GameState goes on after this event, so a lock-in and an applied set outlive the
// watcher. What does start afresh is the success line, which is given again at the next accepted
// update.
const Event kRebuilt = background::WatcherBuilt{};
// Comes at the time that was passed to Quit, for example at 25 after Quit(25). The expected lines
// are empty where no save is left to finish.
const Event kDeadline = background::Deadline{};

// Fixes the template argument, so the cases need not name the class they run. Each story starts
// with a state of its own: reads are numbered from #1 in every case that has one, and nothing
// carries over from the case before.
void Play(const std::vector<Step>& steps) { game_steps::Play<background::GameState>(steps); }
using game_steps::operator+;

// The line break at the end is part of the message and must stay in the comparison. The line
// appears once an update counts as taken in champion select, which for a slow answer is later than
// the answer itself: taken at 3 s, told at 4 s.
const std::string kSuccess = "tell: Successfully set keybindings for Yasuo\n";
// Expected where the session is gone after a champion select with an id. Yasuo is then put aside
// for that id: select 7 or game 7 brings him back with his set counted as applied, while select 8
// starts with nothing.
const std::string kYasuoKept =
    "log: the client has no session in champion select (restarted?): Yasuo stays the champion if the same champion "
    "select comes back";
// The message for the end of a game, paired with kUnreadAhead for its beginning. It asks for "your
// champion's name" because a swap may have gone unseen: even after Yasuo's set was applied, a
// failed last read means the game is not known to be his.
const std::string kUnreadGame =
    "tell: The key bindings of this game's champion were not applied in champion select (the champion locked in "
    "could not be read: unexpected end of JSON input), so this game's bindings were not stored. Type your "
    "champion's name now, before your next champion select, to store the bindings you ended it with.";
// Told as a game ends that was played without its champion's set, with what
// the player can do (nothing, once the next champion select has begun).
std::string NotApplied(const std::string& name, const std::string& because, bool intoSelect = false) {
  // `because` is put in parentheses inside the sentence, so it is given without a capital or a
  // full stop, for example "the client answered 500 Busy". The advice depends on what follows:
  // typing the name helps while the client still has the game's bindings, but not once another
  // champion's set may have replaced them.
  return "tell: The key bindings of " + name + " were not applied in champion select (" + because +
         "), so this game's bindings were not stored over them." +
         (intoSelect ? " The next champion select has begun: once its set is in the client, the bindings this game "
                       "ended with are gone from it."
                     : " Type " + name + " now, before your next champion select, to store the bindings you ended "
                       "it with.");
}
// Told as such a game begins.
std::string NotStoredAhead(const std::string& name, const std::string& because) {
  // Takes the same `because` as NotApplied, and a case gives both the same one: the reason is
  // settled before the game begins and does not change while it runs.
  return "tell: The key bindings of " + name + " were not applied in champion select (" + because +
         "), so the key bindings this game ends with will not be stored by themselves: after the game, type " + name +
         ", before your next champion select, to store them.";
}
// Expected at the first look that shows a game with no champion select of its own. That is so
// after a start in mid-game, after a dodge, and for game 8 following a stored game 7. A second
// look at the same game says nothing more.
const std::string kUnseenAhead =
    "tell: Ravo did not see this game's champion select, so the key bindings this game ends with will not be stored "
    "by themselves: after the game, type your champion's name, before your next champion select, to store them.";
// Also ends the game whose champion was locked in but not known by name, since there is no name to
// give in either case. Where the game gives way straight to a champion select, the text is another
// one, without the advice to type a name.
const std::string kUnseenEnded =
    "tell: This game has ended, and its key bindings were not stored. Type your champion's name now, before your "
    "next champion select, to store the bindings you ended it with.";
// Told as the game begins, with the reason from Unread. It takes the place of kUnseenAhead because
// here the champion select was seen and just the champion could not be read.
const std::string kUnreadAhead =
    "tell: This game's champion could not be read in champion select (unexpected end of JSON input), so the key "
    "bindings this game ends with will not be stored by themselves: after the game, type your champion's name, "
    "before your next champion select, to store them.";
// Expected at the first refusal in a champion select and not at the next, which leaves a log line
// alone. A refusal after the set was already taken gives no such message, because the set is in
// the client.
std::string RefusalTold(const std::string& name) {
  return "tell: " + name + "'s set could not be put in the client (the client answered 500 Busy); Ravo tries again "
         "every second until the game starts.";
}
// The reason when no look proves that the answer came in time. With an answer at 3 s, a look asked
// for at 2.9 proves nothing, one asked for at 3.5 that still shows champion select proves it, and
// a game seen first decides against it. Several cases write these words out in full inside
// NotApplied, so a new wording has to be changed there as well.
const std::string kTooLate = "the client took them only after champion select had ended";
// A champion select for Yasuo from `at`, his own set "[y]" taken at once,
// the first poll of the run.
std::vector<Step> YasuoApplied(double at, int64_t gameId = 0) {
  // All four steps share one time, and the accepted update gives the success line, so a story
  // going on from here must not expect it again for Yasuo until the champion changes or the
  // watcher is rebuilt. `gameId` goes into the phase alone; the restart cases pass 7 so that the
  // champion select can be recognised when it returns.
  return {{at, Phase("ChampSelect", gameId)},
          {at, Locked("Yasuo"), {"read the sets of Yasuo"}},
          {at, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
          {at, Applied("Yasuo"), {kSuccess}}};
}

// The save times follow one pattern. The read is due 5 s after the end is seen, so an end at 20
// gives 25s. A lock-in in the next champion select at 21 pulls it forward to 21s, and that
// champion's set waits for it until 24 at most. A failed read is tried again after 2, 5 and 8 s,
// which makes 27, 32 and 40, and after the fourth failure the player is told.
TEST(GameState, TheLifeOfOneGame) {
  // The cases share this shape so that one loop can run them all; a new story needs an entry in
  // the table and no code.
  struct Case {
    // The rule the story checks, in words. It is shown when the case fails, so it should say what
    // is expected and not just what happens.
    const char* what;
    // Where a story is joined with operator+, the part in braces has to be written as
    // std::vector<Step>{...}, because a bare list in braces cannot be an operand. Stories that
    // stand alone can do without it.
    std::vector<Step> steps;
  };
  // The game ids carry meaning. The same id seen again is the same game going on: game 7 lost at
  // 20 and back at 26 keeps Yasuo and gives a second read, #2, at its real end. A different id is
  // a new game: game 8 seen while 7 was in progress means the end of 7 was missed, and neither is
  // stored. An id alone is not enough after a dodge to the lobby, where even game 7 stores
  // nothing.
  const Case cases[] = {
      {"a game played with its set applied is stored under its champion 5 s after its end",
       std::vector<Step>{{0, Phase("Lobby")}, {9, Phase("ChampSelect")}, {9, NoneLocked()}} + YasuoApplied(10) +
           std::vector<Step>{{11, Locked("Yasuo"), {"read the sets of Yasuo"}},
                             {11, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                             {11, Applied("Yasuo")},
                             {20, Phase("InProgress", 7)},
                             {22, Phase("InProgress", 7)},
                             {30, Phase("EndOfGame", 7), {"read #1 Yasuo at 35s"}},
                             {35, Read(1, "[end]"), {"store #1 Yasuo [end] at 35s"}},
                             {35, Wrote(1), {kSaved}}}},
      {"the success line once per champion, and again for a watcher built anew",
       YasuoApplied(0) + std::vector<Step>{{1, Locked("Kai'Sa"), {"read the sets of Kai'Sa"}},
                                           {1, Sets("Kai'Sa", "[k]"), {"send Kai'Sa [k]"}},
                                           {1, Applied("Kai'Sa"), {"tell: Successfully set keybindings for Kai'Sa\n"}},
                                           {2, Locked("Yasuo"), {"read the sets of Yasuo"}},
                                           {2, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                                           {2, Applied("Yasuo"), {kSuccess}},
                                           {3, kRebuilt},
                                           {3, Phase("ChampSelect")},
                                           {3, Locked("Yasuo"), {"read the sets of Yasuo"}},
                                           {3, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                                           {3, Applied("Yasuo"), {kSuccess}}}},
      {"the first champion select makes the default from the client's bindings",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "", ""), {"make the default for Yasuo"}},
        {0, Made("Yasuo", "[client]"),
         {"tell: No default key bindings found. Set current key bindings as default.", "send Yasuo [client]"}},
        {0, Applied("Yasuo"), {kSuccess, "tell: (your default set: Yasuo has none of its own)"}},
        {10, Phase("InProgress", 7)},
        {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a default that cannot be made: nothing is sent, and the game is not stored",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "", ""), {"make the default for Yasuo"}},
        {0, NotMade("Yasuo"),
         {"log: the default set could not be made: GET /lol-settings/ready: the League client has not loaded your "
          "settings"}},
        {10, Phase("InProgress", 7),
         {NotStoredAhead("Yasuo",
                         "the default set could not be made: the League client has not loaded your settings")}},
        {20, Phase("EndOfGame", 7),
         {NotApplied("Yasuo",
                     "the default set could not be made: the League client has not loaded your settings")}}}},
      {"the champion locked in could not be read before the game began: nothing is stored, and the player is told",
       {{0, Phase("ChampSelect")},
        {0, NoneLocked()},
        {1, Unread()},
        {1, kRebuilt},
        {2, Phase("InProgress", 7), {kUnreadAhead}},
        {10, Phase("EndOfGame", 7), {kUnreadGame}},
        {20, Phase("Lobby")}}},
      {"a swap that could not be read: the game is not the last champion read",
       YasuoApplied(0) + std::vector<Step>{{1, Unread()},
                                           {1, kRebuilt},
                                           {2, Phase("InProgress", 7), {kUnreadAhead}},
                                           {10, Phase("EndOfGame", 7), {kUnreadGame}}}},
      {"a read that fails once and then answers changes nothing",
       YasuoApplied(0) + std::vector<Step>{{1, Unread()},
                                           {1, kRebuilt},
                                           {2, Phase("ChampSelect")},
                                           {2, Locked("Yasuo"), {"read the sets of Yasuo"}},
                                           {2, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                                           {2, Applied("Yasuo"), {kSuccess}},
                                           {3, Phase("InProgress", 7)},
                                           {10, Phase("EndOfGame", 7), {"read #1 Yasuo at 15s"}}}},
      {"a game never seen in champion select (Ravo started during it) stores nothing, and the player is told",
       {{0, Phase("InProgress", 7), {kUnseenAhead}},
        {2, Phase("InProgress", 7)},
        {10, Phase("EndOfGame", 7), {kUnseenEnded}},
        {20, Phase("Lobby")}}},
      {"a game never seen in champion select that gives way to the next: no advice that would store the next set",
       {{0, Phase("InProgress", 7), {kUnseenAhead}},
        {10, Phase("ChampSelect", 8),
         {"tell: This game has ended, and its key bindings were not stored. The next champion select has begun: once "
          "its set is in the client, the bindings this game ended with are gone from it."}}}},
      {"a look begun before the game's end, answered after it, is no game again: one save for the game",
       YasuoApplied(0) + std::vector<Step>{{10, Phase("InProgress", 7)},
                                           {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}},
                                           {20.1, Phase("InProgress", 7, 19.9)},
                                           {21, Phase("EndOfGame", 7, 20.5)},
                                           {25, Read(1, "[end]"), {"store #1 Yasuo [end] at 25s"}}}},
      {"a champion select dodged: its champion is no later game's, one seen without its champion select",
       YasuoApplied(0) +
           std::vector<Step>{{10, Phase("Lobby"),
                              {"log: champion select ended without a game, so Yasuo is no later game's champion"}},
                             {20, Phase("InProgress", 9), {kUnseenAhead}},
                             {30, Phase("EndOfGame", 9), {kUnseenEnded}}}},
      {"between a champion select and its game, the game starting (or joined again) keeps its champion",
       YasuoApplied(0) + std::vector<Step>{{5, Phase("GameStart")},
                                           {6, Phase("FailedToLaunch")},
                                           {7, Phase("Reconnect")},
                                           {10, Phase("InProgress", 7)},
                                           {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a game in progress gives way to a champion select: it ends, and the new select is a new game",
       YasuoApplied(0) +
           std::vector<Step>{{10, Phase("InProgress", 7)},
                             {20, Phase("ChampSelect"), {"read #1 Yasuo at 25s"}},
                             // The next set waits for the game's read, made at once.
                             {21, Locked("Zed"), {"read #1 Yasuo at 21s", "await the read"}},
                             {21.5, Read(1, "[end]"), {"store #1 Yasuo [end] at 21500ms"}},
                             {21.5, Wrote(1), {kSaved}},
                             {21.5, kAwaited, {"read the sets of Zed"}},
                             {21.5, Sets("Zed", "[z]"), {"send Zed [z]"}},
                             {21.5, Applied("Zed"), {"tell: Successfully set keybindings for Zed\n"}},
                             // That champion select dodged: Zed's is no game.
                             {30, Phase("Lobby"),
                              {"log: champion select ended without a game, so Zed is no later game's champion"}},
                             {40, Phase("Lobby")}}},
      {"an after-game read that an update overtook is never stored",
       YasuoApplied(0) +
           std::vector<Step>{{10, Phase("InProgress", 7)},
                             {20, Phase("ChampSelect"), {"read #1 Yasuo at 25s"}},
                             {21, Locked("Zed"), {"read #1 Yasuo at 21s", "await the read"}},
                             // Zed's set waits at most 3 s: the read is given up, and told.
                             {24, kAwaited, {kReadGivenUp, kYasuoGone, "read the sets of Zed"}},
                             {24, Sets("Zed", "[z]"), {"send Zed [z]"}},
                             {24, Applied("Zed"), {"tell: Successfully set keybindings for Zed\n"}},
                             // Answered after Zed's set went out: it may hold that set.
                             {47, Read(1, "[z]"), {kReadLate}},
                             {50, Phase("InProgress", 8)},
                             {60, Phase("EndOfGame", 8), {"read #2 Zed at 65s"}}}},
      {"every update refused: the game stores nothing over a set never applied, and the player is told",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        // Told in champion select, once.
        {0, Refused("Yasuo"),
         {RefusalTold("Yasuo"),
          "log: unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: 500 Busy"}},
        {1, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {1, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {1, Refused("Yasuo"), {"log: unable to set keybindings to champion Yasuo"}},
        {10, Phase("InProgress", 7), {NotStoredAhead("Yasuo", "the client answered 500 Busy")}},
        {20, Phase("EndOfGame", 7), {NotApplied("Yasuo", "the client answered 500 Busy")}}}},
      {"one update accepted among refused ones: applied",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {0, Refused("Yasuo"),
         {RefusalTold("Yasuo"),
          "log: unable to set keybindings to champion Yasuo: PatchKeyBindings response code is not 200: 500 Busy"}},
        {1, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {1, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {1, Applied("Yasuo"), {kSuccess}},
        // Once the set is in the client, a refused resend changes nothing.
        {2, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {2, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {2, Refused("Yasuo"), {"log: unable to set keybindings to champion Yasuo"}},
        {10, Phase("InProgress", 7)},
        {20, Phase("Lobby"), {"read #1 Yasuo at 25s"}}}},
      {"an update the client took only after champion select ended does not count",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        // The answer came 27 s after the phase read; the game had begun.
        {27, Applied("Yasuo", 27000)},
        {27, Phase("InProgress", 7), {NotStoredAhead("Yasuo", kTooLate)}},
        {60, Phase("EndOfGame", 7),
         {NotApplied("Yasuo", "the client took them only after champion select had ended")}}}},
      {"a slow answer counts when a phase read begun after it still shows champion select",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        // Told once a phase read begun after the answer still shows champion select.
        {3, Applied("Yasuo", 3000)},
        // A read begun before the answer proves nothing.
        {3.1, Phase("ChampSelect", 0, 2.9)},
        {4, Phase("ChampSelect", 0, 3.5), {kSuccess}},
        {10, Phase("InProgress", 7)},
        {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a slow answer whose only later read began before it does not count",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {3, Applied("Yasuo", 3000)},
        {3.1, Phase("ChampSelect", 0, 2.9)},
        {4, Phase("GameStart")},
        {10, Phase("InProgress", 7), {NotStoredAhead("Yasuo", kTooLate)}},
        {20, Phase("EndOfGame", 7),
         {NotApplied("Yasuo", "the client took them only after champion select had ended")}}}},
      {"with the event stream, the end of champion select and the answer are ordered exactly",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        // Answered at once, but after the stream told the end.
        {0.1, background::SetApplied{"Yasuo", milliseconds(100), false}},
        {1, Phase("InProgress", 7), {NotStoredAhead("Yasuo", kTooLate)}},
        {20, Phase("EndOfGame", 7),
         {NotApplied("Yasuo", "the client took them only after champion select had ended")}},
        {30, Phase("ChampSelect")},
        {30, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {30, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        // Answered late, but before the stream told the end.
        {33, background::SetApplied{"Yasuo", milliseconds(3000), true}, {kSuccess}},
        {33.1, Phase("InProgress", 8)},
        {40, Phase("EndOfGame", 8), {"read #1 Yasuo at 45s"}}}},
      {"the event stream behind (late or silent) orders nothing: an answer 3 s after the last look is judged by the "
       "looks, and the game begun before it is not stored",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {3, background::SetApplied{"Yasuo", milliseconds(3000), std::nullopt}},
        {3.1, Phase("InProgress", 7), {NotStoredAhead("Yasuo", kTooLate)}},
        {20, Phase("EndOfGame", 7),
         {NotApplied("Yasuo", "the client took them only after champion select had ended")}}}},
      {"an event of the stream sends a set only when it changes the champion or the set; the polls send it again",
       YasuoApplied(0) + std::vector<Step>{{0.1, Heard("Yasuo"), {"read the sets of Yasuo"}},
                                           {0.1, Sets("Yasuo", "[y]")},
                                           // The set changed meanwhile (typed at the console).
                                           {0.2, Heard("Yasuo"), {"read the sets of Yasuo"}},
                                           {0.2, Sets("Yasuo", "[y2]"), {"send Yasuo [y2]"}},
                                           {0.2, Applied("Yasuo")},
                                           {0.3, Heard("Zed"), {"read the sets of Zed"}},
                                           {0.3, Sets("Zed", "[z]"), {"send Zed [z]"}},
                                           {0.3, Applied("Zed"), {"tell: Successfully set keybindings for Zed\n"}},
                                           {0.4, Heard("Zed"), {"read the sets of Zed"}},
                                           {0.4, Sets("Zed", "[z]")},
                                           {1, Locked("Zed"), {"read the sets of Zed"}},
                                           {1, Sets("Zed", "[z]"), {"send Zed [z]"}},
                                           {1, Applied("Zed")},
                                           {5, Phase("InProgress", 7)},
                                           {20, Phase("EndOfGame", 7), {"read #1 Zed at 25s"}}}},
      {"a champion swapped in after the last look at champion select: the game is its, without its set",
       YasuoApplied(0) +
           std::vector<Step>{{1, Phase("InProgress", 7)},
                             {1, background::ChampionAtEnd{"Zed"},
                              {"log: the champion locked in when champion select ended is Zed, not Yasuo: swapped "
                               "in after the last look",
                               NotStoredAhead("Zed", "Zed was swapped in after Ravo's last look at champion select")}},
                             {20, Phase("EndOfGame", 7),
                              {NotApplied("Zed", "Zed was swapped in after Ravo's last look at champion select")}}}},
      {"the champion read once more as the game begins is the one locked in: nothing changes",
       YasuoApplied(0) + std::vector<Step>{{1, Phase("InProgress", 7)},
                                           {1, background::ChampionAtEnd{"Yasuo"}},
                                           {1, background::ChampionAtEnd{std::nullopt}},
                                           {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a lock-in in the last second of champion select, answered at once, is applied",
       {{0, Phase("ChampSelect")},
        {29, Phase("ChampSelect")},
        {29.9, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {29.9, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
        {29.95, Applied("Yasuo", 950), {kSuccess}},
        {30.9, Phase("InProgress", 7)},
        {40, Phase("EndOfGame", 7), {"read #1 Yasuo at 45s"}}}},
      {"a swap onto a champion whose file cannot be read: the default stands in, and the game is neither's",
       YasuoApplied(0) +
           std::vector<Step>{
               {1, Locked("Kai'Sa"), {"read the sets of Kai'Sa"}},
               {1, Sets("Kai'Sa", "!"),
                {"tell: kai'sa.json cannot be read (damaged), so Kai'Sa gets the default set in this champion select. "
                 "Type undo to bring it back.",
                 "send Kai'Sa [d]"}},
               {1, Applied("Kai'Sa")},
               // Said once.
               {2, Locked("Kai'Sa"), {"read the sets of Kai'Sa"}},
               {2, Sets("Kai'Sa", "!"), {"send Kai'Sa [d]"}},
               {2, Applied("Kai'Sa")},
               {10, Phase("InProgress", 7), {NotStoredAhead("Kai'Sa", "kai'sa.json cannot be read: damaged")}},
               {20, Phase("Lobby"), {NotApplied("Kai'Sa", "kai'sa.json cannot be read: damaged")}}}},
      {"a champion without a set, and a default that cannot be read: nothing is sent",
       {{0, Phase("ChampSelect")},
        {0, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {0, Sets("Yasuo", "", "!"),
         {"tell: default.json cannot be read (damaged), so Yasuo, which has no set of its own, gets none in this "
          "champion select: the client keeps the bindings it has. Type undo to bring it back."}},
        {1, Locked("Yasuo"), {"read the sets of Yasuo"}},
        {1, Sets("Yasuo", "", "!")},
        {10, Phase("InProgress", 7), {NotStoredAhead("Yasuo", "default.json cannot be read: damaged")}},
        {20, Phase("EndOfGame", 7), {NotApplied("Yasuo", "default.json cannot be read: damaged")}}}},
      {"a watcher built again between lock-in and the game still saves it",
       YasuoApplied(0) + std::vector<Step>{{5, kRebuilt},
                                           {6, Phase("InProgress", 7)},
                                           {10, Phase("EndOfGame", 7), {"read #1 Yasuo at 15s"}}}},
      {"a client that lost the game for a moment: its real end is saved too, and only its own game",
       YasuoApplied(0) + std::vector<Step>{{10, Phase("InProgress", 7)},
                                           {20, Phase("", 7), {"read #1 Yasuo at 25s"}},
                                           {25, Read(1, "[mid]"), {"store #1 Yasuo [mid] at 25s"}},
                                           {25, Wrote(1), {kSaved}},
                                           {26, kRebuilt},
                                           {26, Phase("InProgress", 7)},
                                           {40, Phase("EndOfGame", 7), {"read #2 Yasuo at 45s"}},
                                           {45, Read(2, "[late]"), {"store #2 Yasuo [late] at 45s"}},
                                           {45, Wrote(2), {kSaved}},
                                           {50, Phase("InProgress", 8), {kUnseenAhead}},
                                           {60, Phase("EndOfGame", 8), {kUnseenEnded}}}},
      {"the game back before its first part was saved goes on under its champion",
       YasuoApplied(0) + std::vector<Step>{{10, Phase("InProgress", 7)},
                                           {20, Phase("", 7), {"read #1 Yasuo at 25s"}},
                                           {22, Phase("InProgress", 7)},
                                           {25, Read(1, "[mid]"), {"store #1 Yasuo [mid] at 25s"}},
                                           {25, Wrote(1), {kSaved}},
                                           {40, Phase("EndOfGame", 7), {"read #2 Yasuo at 45s"}}}},
      {"a client restarted in champion select: the same champion select, by its id, goes on with its champion",
       YasuoApplied(0, 7) +
           std::vector<Step>{{5, kRebuilt},
                             {5, Phase(""), {kYasuoKept}},
                             {6, Phase("ChampSelect", 7)},
                             {6, Locked("Yasuo"), {"read the sets of Yasuo"}},
                             {6, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                             // The restarted client takes it late: the first one took it in time.
                             {7.5, Applied("Yasuo", 1500), {kSuccess}},
                             {8, Phase("InProgress", 7)},
                             {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a client restarted in champion select that names no champion at first: the lock-in stands",
       YasuoApplied(0, 7) + std::vector<Step>{{5, kRebuilt},
                                              {5, Phase(""), {kYasuoKept}},
                                              {6, Phase("ChampSelect", 7)},
                                              {6, NoneLocked()},
                                              {6.2, Locked("Yasuo"), {"read the sets of Yasuo"}},
                                              {6.2, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                                              {8, Applied("Yasuo", 1800), {kSuccess}},
                                              {8.1, Phase("InProgress", 7)},
                                              {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"a number the champion list lacks after a lock-in: the game is not the champion locked in before",
       YasuoApplied(0) + std::vector<Step>{{1, background::ChampionLocked{std::nullopt}},
                                           {2, Phase("InProgress", 7),
                                            {"tell: Ravo did not know this game's champion in champion select, so "
                                             "the key bindings this game ends with will not be stored by themselves: "
                                             "after the game, type your champion's name, before your next champion "
                                             "select, to store them."}},
                                           {20, Phase("EndOfGame", 7), {kUnseenEnded}}}},
      {"a client restarted in champion select and found in the game: the game is stored",
       YasuoApplied(0, 7) + std::vector<Step>{{5, kRebuilt},
                                              {5, Phase(""), {kYasuoKept}},
                                              {8, Phase("InProgress", 7)},
                                              {20, Phase("EndOfGame", 7), {"read #1 Yasuo at 25s"}}}},
      {"no session after a champion select, then another one: a new game",
       YasuoApplied(0, 7) +
           std::vector<Step>{{5, Phase(""), {kYasuoKept}},
                             {6, Phase("ChampSelect", 8)},
                             {6, Locked("Yasuo"), {"read the sets of Yasuo"}},
                             {6, Sets("Yasuo", "[y]"), {"send Yasuo [y]"}},
                             {7.5, Applied("Yasuo", 1500)},
                             {8, Phase("InProgress", 8), {NotStoredAhead("Yasuo", kTooLate)}},
                             {20, Phase("EndOfGame", 8),
                              {NotApplied("Yasuo", "the client took them only after champion select had ended")}},
                             {30, Phase("InProgress", 7), {kUnseenAhead}},
                             {40, Phase("EndOfGame", 7), {kUnseenEnded}}}},
      {"a champion select dodged to the lobby is no game's, even one with its id",
       YasuoApplied(0, 7) +
           std::vector<Step>{{5, Phase("Lobby"),
                              {"log: champion select ended without a game, so Yasuo is no later game's champion"}},
                             {8, Phase("InProgress", 7), {kUnseenAhead}},
                             {20, Phase("EndOfGame", 7), {kUnseenEnded}}}},
      {"another game in progress: the end of the last one was missed, and neither is stored",
       YasuoApplied(0) +
           std::vector<Step>{{10, Phase("InProgress", 7)},
                             {20, Phase("InProgress", 8),
                              {"tell: The end of the game of Yasuo was not seen (another game began), so the bindings "
                               "it ended with were not stored.",
                               kUnseenAhead}},
                             {30, Phase("EndOfGame", 8), {kUnseenEnded}}}},
      {"the after-game read fails: told, and the next game without a champion select stores nothing",
       YasuoApplied(0) +
           std::vector<Step>{{10, Phase("InProgress", 7)},
                             {20, Phase("Lobby"), {"read #1 Yasuo at 25s"}},
                             // Tried again three times over 15 s, then told, with what to do.
                             {25, ReadFailed(1),
                              {ReadFailedLog("2 s"),
                               "read #1 Yasuo at 27s"}},
                             {27, ReadFailed(1),
                              {ReadFailedLog("5 s"),
                               "read #1 Yasuo at 32s"}},
                             {32, ReadFailed(1),
                              {ReadFailedLog("8 s"),
                               "read #1 Yasuo at 40s"}},
                             {40, ReadFailed(1),
                              {ReadFailedLog(),
                               "tell: The key bindings Yasuo ended this game with were not stored, because they "
                               "could not be read: the client answered 503 Service Unavailable. Type Yasuo now, "
                               "before your next champion select, to store the bindings you ended it with."}},
                             {50, Phase("InProgress", 8), {kUnseenAhead}},
                             {60, Phase("Lobby"), {kUnseenEnded}}}},
  };
  for (const Case& c : cases) {
    // Adds the case's title to failures reported until the end of this pass through the loop. The
    // comparison happens in a shared helper, so without the title a failure would not tell which
    // story it belongs to.
    SCOPED_TRACE(c.what);
    Play(c.steps);
  }
}

// Quitting takes two rounds. The first Quit during a game asks for one more look, the look comes
// in as an ordinary phase, and the second Quit acts on what it showed. The number passed to Quit
// is the program time by which the saves have to be finished.
TEST(GameState, QuittingFinishesTheSavesUnderWay) {
  // The common opening: Yasuo's set is applied at 0 and his game is in progress from 10 s, which
  // makes it a game whose end would be stored. The steps in the table therefore start later than
  // 10.
  const std::vector<Step> game = YasuoApplied(0) + std::vector<Step>{{10, Phase("InProgress", 7)}};
  // Expected at the second Quit and not at the first, because the last look may still find that
  // the game has ended, and then its bindings can be stored after all.
  const std::string inProgress =
      "tell: Ravo closes while a game of Yasuo is in progress, so the bindings it ends with will not be stored.";
  struct Case {
    const char* what;
    // What comes after the common opening. It is added to `game` when the case runs, so it does
    // not stand alone: without the opening there would be no game for Quit to ask about.
    std::vector<Step> then;
  };
  // In the second story the look at 15 s shows the lobby, so the read is due at 20s, which lies
  // before the deadline of 25. The second Quit then says that saves are being finished and gives
  // the same read, #1 at 20s, again. In the first story the game is still on, so no read is
  // started and the deadline has nothing left to do.
  const Case cases[] = {
      {"in the middle of a game: one more look, then its end will not be stored, and the player is told",
       {{15, Quit(25), {"look again"}}, {15, Phase("InProgress", 7)}, {15, Quit(25), {inProgress}}, {25, kDeadline}}},
      {"a game whose end the last look sees is saved all the same",
       {{15, Quit(25), {"look again"}},
        {15, Phase("Lobby"), {"read #1 Yasuo at 20s"}},
        {15, Quit(25), {game_steps::kFinishing, "read #1 Yasuo at 20s"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The sum is a new list, so `game` stays as it was and serves the next case too.
    Play(game + c.then);
  }
  // Nothing under way: nothing to say.
  Play({{0, Phase("Lobby")}, {1, Quit(11)}, {11, kDeadline}});
}

}  // namespace
