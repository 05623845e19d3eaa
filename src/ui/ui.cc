/*
 * Runs Ravo's console: Loop reads a line, ParseEntry tidies it, and command() looks its first word
 * up in the command table; an entry that is no command goes to name(), which stores the client's
 * key bindings under it. ChooseTarget settles what a typed name stands for, and named() builds on
 * it for the commands that work on stored sets. A save passes through ConsoleSave, whose lock lets
 * a closing program wait for the save under way and keep later ones out. Between lines UI
 * remembers the client it found and whether a quit has just asked for confirmation.
 */
#include "ui/ui.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "json/json.h"
#include "plog/plog.h"
#include "setfile/setfile.h"
#include "util/input.h"
#include "util/output.h"
#include "util/startup.h"
#include "util/file_system.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/unicode.h"

namespace ui {

namespace {

// How long a typed name waits for the first champion list: the deadlines of
// its two downloads (the version list and the champion list, 60 s each), and
// a little more.
constexpr std::chrono::seconds kListDeadline{130};

// Covers the Unicode spaces too, such as the no-break space 0xA0 that pasted text often carries.
// The zero-width space 0x200B lies just past the range that ends at 0x200A, so it counts as text.
bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A text the player typed, as it is shown back: at most 100 characters.
std::string shown(std::string_view typed) { return util::unicode::Shorten(typed); }

// "Did you mean A, B or C?" for the names closest to `typed`, the one whose
// name begins as it does first; empty when none is close.
std::string suggestions(const std::string& typed, const datadragon::Catalogue& catalogue) {
  std::vector<std::string> names;
  if (std::optional<std::string> beginning = catalogue.Beginning(typed)) names.push_back(*beginning);
  // The list may hold the name already taken from Beginning, so repeats are skipped. With that
  // name and three others the fourth is dropped, which keeps the question to three.
  for (std::string& name : catalogue.Closest(typed, 3)) {
    if (names.size() < 3 && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(std::move(name));
    }
  }
  std::string told;
  for (size_t i = 0; i < names.size(); ++i) {
    // The first name is tested before the last, so a single one reads " Did you mean A?" and three
    // read " Did you mean A, B or C?". The leading space is there because the text is added after
    // a full sentence.
    told += i == 0 ? " Did you mean " : i + 1 == names.size() ? " or " : ", ";
    told += names[i];
  }
  return names.empty() ? told : told + "?";
}

}  // namespace

// Returns nothing for a line of spaces alone, but an empty entry for a line holding only quotes,
// since a quote counts as text seen. Quotes are dropped wherever they stand.
std::optional<std::string> ParseEntry(std::string_view line) {
  std::string entry;
  bool sawText = false;
  bool pendingSpace = false;
  for (size_t i = 0; i < line.size();) {
    util::unicode::Decoded d = util::unicode::DecodeUtf8(line, i);
    i += d.size;
    if (isSpace(d.rune)) {
      // A space is only remembered here and written before the next character. Leading spaces are
      // therefore dropped, runs become one, and trailing ones are never written: a line of two
      // spaces, "lee   sin" in quotes and a space gives: lee sin.
      pendingSpace = !entry.empty();
      continue;
    }
    sawText = true;
    // Skipped before the pending space is written, so a quote standing between two spaces does not
    // yield a double space.
    if (d.rune == '"') continue;
    if (pendingSpace) entry.push_back(' ');
    pendingSpace = false;
    util::unicode::AppendUtf8(entry, d.rune);
  }
  if (!sawText) return std::nullopt;
  return entry;
}

Target ChooseTarget(const std::string& entry, const datadragon::Catalogue* catalogue) {
  // Needs no champion list. The message stays empty because save() has a sentence of its own for
  // the default set.
  if (setfile::IsDefault(entry)) return {entry, {}};
  // Without a list no name can be checked, so the entry is stored as typed and the player is told
  // what that means. From here on a name has to match the list to be stored.
  if (catalogue == nullptr) {
    return {entry, util::Format("Ravo has no champion list, so this was stored as \"%s\"; champion select finds it "
                                "only if that is the champion's name.",
                                shown(entry))};
  }
  if (std::optional<datadragon::NameMatch> champion = catalogue->FindMatch(entry)) {
    if (champion->local.empty()) return {champion->name, util::Format("Stored for %s.", champion->name)};
    return {champion->name, util::Format("Stored for %s (%s).", champion->name, champion->local)};
  }
  // Words of which the last name a champion: a command Ravo does not have
  // ("save kaisa").
  if (size_t space = entry.find(' '); space != std::string::npos) {
    // Drops the leading words one at a time, so the longest remainder is tried first: "save lee
    // sin" tries "lee sin" and then "sin". The last field of the Target returned, false, is what
    // stops the store.
    for (size_t from = space; from != std::string::npos; from = entry.find(' ', from + 1)) {
      if (std::optional<datadragon::NameMatch> champion = catalogue->FindMatch(entry.substr(from + 1))) {
        return {entry,
                util::Format("To store the client's key bindings for %s, type %s alone; help lists the commands. "
                             "Nothing was stored.",
                             champion->name, champion->name),
                false};
      }
    }
  }
  // A name no champion select will ever read is no set: nothing is stored.
  std::string close = suggestions(entry, *catalogue);
  // A name in the client's language, before the client has given its names
  // (none kept from an earlier run either); one close to a name of the list
  // is taken for a slip.
  if (close.empty() && catalogue->local().empty() &&
      std::any_of(entry.begin(), entry.end(), [](char c) { return (c & 0x80) != 0; })) {
    return {entry,
            util::Format("Ravo learns the champions' names in the client's language from the League client, which "
                         "it has not found yet: type \"%s\" again once the client is open, or type the name in "
                         "English. Nothing was stored.",
                         shown(entry)),
            false};
  }
  // The hint about help is added only when no name is close enough to suggest. The words " Nothing
  // was stored." are searched for by named(), so the two must be changed together.
  return {entry,
          util::Format("No champion is called \"%s\".", shown(entry)) + close + " Nothing was stored." +
              (close.empty() ? " Type help for the commands." : ""),
          false};
}

std::vector<std::string> KeysOf(const keybindings::Binding& binding) {
  // The text holds JSON escapes as the client wrote them ("\u003c").
  std::string text;
  if (!json::DecodeWhole("\"" + binding.text() + "\"", text)) text = binding.text();
  std::vector<std::string> ways;
  std::string chord;
  // Ends one way to press the key. An empty chord adds nothing, so an unbound entry leaves no
  // trace, and the clear is needed because a moved-from string may hold anything.
  auto endChord = [&] {
    if (!chord.empty()) ways.push_back(std::move(chord));
    chord.clear();
  };
  for (size_t at = 0; at < text.size();) {
    // Only a comma between keys gets here: one inside brackets is taken with its key below, so
    // "[,]" is the comma key. "[Ctrl][q],[<Unbound>]" gives the single way "Ctrl+Q".
    if (text[at] == ',') {
      endChord();
      ++at;
      continue;
    }
    if (text[at] != '[') {
      ++at;
      continue;
    }
    // A key's name runs to the "]" that ends it: "[]]" is the key "]".
    size_t close = text.find(']', at + 2);
    // Without a closing bracket the name runs to the end of the text. `at` then becomes size() +
    // 1, which ends the loop.
    if (close == std::string::npos) close = text.size();
    std::string key = text.substr(at + 1, close - at - 1);
    at = close + 1;
    if (key == "<Unbound>") continue;
    // Only a key of one ASCII letter is raised to upper case; longer names stay as the client
    // wrote them.
    if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z') key[0] = static_cast<char>(key[0] - 'a' + 'A');
    chord += (chord.empty() ? "" : "+") + key;
  }
  endChord();
  return ways;
}

namespace {

// The kinds of cast of a spell as the game's Hotkeys menu names them, and
// the binding of each for slot `s` of a set.
struct Kind {
  const char* name;
  // Returns a reference into the events it is given, so the result lives no longer than the set.
  const keybindings::Binding& (*of)(const keybindings::GameEvents&, int slot);
};

// The four members are template arguments, so each kind of cast gets a plain function whose
// address can stand in the table below. Any slot other than 0, 1 or 2 gives the fourth member.
template <keybindings::Binding keybindings::GameEvents::*one, keybindings::Binding keybindings::GameEvents::*two,
          keybindings::Binding keybindings::GameEvents::*three, keybindings::Binding keybindings::GameEvents::*four>
const keybindings::Binding& slotOf(const keybindings::GameEvents& e, int slot) {
  return slot == 0 ? e.*one : slot == 1 ? e.*two : slot == 2 ? e.*three : e.*four;
}

using keybindings::GameEvents;
// The order here is the order of the rows. The longest names have 25 characters, which with the
// two spaces before them make the 27 of kLabel; a longer one would push its row's columns to the
// right, as padded() never cuts.
const Kind kKinds[] = {
    {"Cast", slotOf<&GameEvents::Cast1, &GameEvents::Cast2, &GameEvents::Cast3, &GameEvents::Cast4>},
    {"Normal Cast",
     slotOf<&GameEvents::NormalCast1, &GameEvents::NormalCast2, &GameEvents::NormalCast3, &GameEvents::NormalCast4>},
    {"Self Cast", slotOf<&GameEvents::SelfCast1, &GameEvents::SelfCast2, &GameEvents::SelfCast3, &GameEvents::SelfCast4>},
    {"Quick Cast",
     slotOf<&GameEvents::SmartCast1, &GameEvents::SmartCast2, &GameEvents::SmartCast3, &GameEvents::SmartCast4>},
    {"Quick Cast with Indicator",
     slotOf<&GameEvents::SmartCastWithIndicator1, &GameEvents::SmartCastWithIndicator2,
            &GameEvents::SmartCastWithIndicator3, &GameEvents::SmartCastWithIndicator4>},
    {"Quick Self Cast", slotOf<&GameEvents::SmartPlusSelfCast1, &GameEvents::SmartPlusSelfCast2,
                               &GameEvents::SmartPlusSelfCast3, &GameEvents::SmartPlusSelfCast4>},
    {"Quick Self with Indicator",
     slotOf<&GameEvents::SmartPlusSelfCastWithIndicator1, &GameEvents::SmartPlusSelfCastWithIndicator2,
            &GameEvents::SmartPlusSelfCastWithIndicator3, &GameEvents::SmartPlusSelfCastWithIndicator4>},
};
// The table's widths: "  " and the longest kind, then a column per key.
constexpr size_t kLabel = 27;
// Both the limit at which cellLines breaks a cell and the width to which SetTable pads it.
// SetTable puts one more space before each column.
constexpr size_t kColumn = 12;
constexpr const char* kUnbound = "-";

// Counts characters and not bytes, so a key name with accented letters still lines up. A character
// that a console draws two columns wide counts as one.
size_t widthOf(std::string_view text) {
  size_t width = 0;
  for (size_t i = 0; i < text.size(); i += util::unicode::DecodeUtf8(text, i).size) ++width;
  return width;
}

// A cell's text in lines of at most kColumn characters, broken after a way to
// press the key (" / ") or a key of a chord ("+").
std::vector<std::string> cellLines(const std::vector<std::string>& ways) {
  if (ways.empty()) return {kUnbound};
  std::vector<std::string> pieces;
  for (size_t w = 0; w < ways.size(); ++w) {
    // The slash is joined to the way before it, so a line can end with " /" but never begin with
    // it.
    std::string way = ways[w] + (w + 1 < ways.size() ? " /" : "");
    for (size_t start = 0; start < way.size();) {
      size_t plus = way.find('+', start);
      size_t end = plus == std::string::npos ? way.size() : plus + 1;
      // Each piece keeps its plus sign: "Ctrl+Shift+Q" becomes "Ctrl+", "Shift+" and "Q", and a
      // line can be broken after any of them.
      pieces.push_back(way.substr(start, end - start));
      start = end;
    }
  }
  std::vector<std::string> lines{""};
  for (std::string& piece : pieces) {
    std::string& line = lines.back();
    // A piece after a plus joins without a space, any other with one. "Ctrl+" and "Shift+" make 11
    // characters and share a line; adding "Q /" would make 14, past the 12 allowed, so it starts
    // the next line.
    std::string joined = line.empty() || line.back() == '+' ? line + piece : line + " " + piece;
    if (widthOf(joined) <= kColumn) {
      line = joined;
      continue;
    }
    // Skipped while the line is still empty, or a first piece that is too long would leave a blank
    // line above it. Adding a line can move the strings, so `line` must not be used after this;
    // the code below asks for lines.back() again.
    if (!line.empty()) lines.emplace_back();
    // A key's name longer than the column is cut, and says so.
    std::string cut = piece;
    if (widthOf(cut) > kColumn) {
      // Cuts to one less than the column, 11 characters, so that the "~" added after it makes
      // exactly 12.
      while (widthOf(cut) > kColumn - 1) {
        // Steps back over UTF-8 continuation bytes, those of the form 10xxxxxx, to the first byte
        // of the last character, so a whole character is removed and never half of one.
        size_t last = cut.size() - 1;
        while (last > 0 && (static_cast<unsigned char>(cut[last]) & 0xC0) == 0x80) --last;
        cut.resize(last);
      }
      cut += "~";
    }
    lines.back() = cut;
  }
  return lines;
}

std::string padded(std::string text, size_t width) {
  size_t now = widthOf(text);
  // Pads by characters shown and leaves a text that is already wide enough as it is.
  if (now < width) text.append(width - now, ' ');
  return text;
}

}  // namespace

std::vector<std::string> SetTable(const keybindings::KeyBindings& set) {
  std::vector<std::string> table;
  // Prints one row over as many lines as its tallest cell has. The label stands on the first line
  // only, and shorter cells are filled with spaces so that the columns after them stay in place.
  auto row = [&](const std::string& label, const std::vector<std::vector<std::string>>& cells) {
    size_t height = 1;
    for (const auto& cell : cells) height = std::max(height, cell.size());
    for (size_t line = 0; line < height; ++line) {
      std::string text = padded("  " + (line == 0 ? label : std::string()), kLabel);
      for (const auto& cell : cells) text += " " + padded(line < cell.size() ? cell[line] : "", kColumn);
      while (!text.empty() && text.back() == ' ') text.pop_back();
      table.push_back(std::move(text));
    }
  };
  std::vector<std::vector<std::string>> header;
  // A column for each spell, and one for each other key a quick-cast choice
  // is kept for (its bindings are the player's for every champion).
  for (const keybindings::QuickCastChoice& choice : keybindings::kQuickCastChoices) {
    header.push_back({std::string(choice.key)});
  }
  row("", header);
  // A set that omits its quick-cast choices gets no such row, rather than a row of blanks that
  // looks like an answer.
  if (!set.Quickbinds.Omitted()) {
    std::vector<std::vector<std::string>> modes;
    for (const keybindings::Toggle& toggle : set.Quickbinds.spells) {
      // A toggle without a value leaves its cell blank, so "normal cast" is shown only where the
      // set says so.
      modes.push_back({toggle.on() ? (*toggle.on() ? "quick cast" : "normal cast") : ""});
    }
    row("Cast mode", modes);
  }
  for (const Kind& kind : kKinds) {
    std::vector<std::vector<std::string>> cells;
    for (int slot = 0; slot < 4; ++slot) cells.push_back(cellLines(KeysOf(kind.of(set.GameEvents, slot))));
    // The other keys' bindings are not the set's.
    static_assert(keybindings::kQuickCasts >= 4, "the four spells' choices come first");
    // The assertion keeps this resize from cutting off a spell's column. The columns it adds are
    // blank and not "-", because "-" says that the set leaves a key unbound, while these bindings
    // are not the set's at all.
    cells.resize(keybindings::kQuickCasts, {""});
    row(kind.name, cells);
  }
  return table;
}

// Once Finish has run this returns false, and the caller must drop the save. After true, End must
// follow on every path, or Finish waits out its deadline.
bool ConsoleSave::Begin(const std::string& name) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closing_) return false;
  underWay_ = name;
  return true;
}

// The callback runs with the lock held, so Finish cannot mark the console as closing halfway
// through a write: the write either completes first or is refused. The callback must not call back
// into this object, as the mutex would deadlock.
util::Result<void> ConsoleSave::Write(const std::function<util::Result<void>()>& write) {
  std::lock_guard<std::mutex> guard(lock_);
  if (closing_) return util::Fail("Ravo is closing");
  return write();
}

void ConsoleSave::End() {
  {
    // The lock is released at the end of this block, before the notice goes out, so a woken Finish
    // does not run straight into a lock that is still held.
    std::lock_guard<std::mutex> guard(lock_);
    underWay_.reset();
  }
  ended_.notify_all();
}

// Waits until no save is under way or the deadline passes, and then shuts out later ones under the
// same lock. The result is the name of a save still unfinished at that point, or nothing; such a
// save is refused when it reaches Write.
std::optional<std::string> ConsoleSave::Finish(util::ProgramTime deadline) {
  std::unique_lock<std::mutex> guard(lock_);
  util::WaitUntil(ended_, guard, deadline, [this] { return !underWay_; });
  closing_ = true;
  return underWay_;
}

std::optional<std::string> ConsoleSave::UnderWay() {
  std::lock_guard<std::mutex> guard(lock_);
  return underWay_;
}

bool ConsoleSave::Closing() {
  std::lock_guard<std::mutex> guard(lock_);
  return closing_;
}

UI::UI(std::shared_ptr<lolclient::LoLClient> client, std::shared_ptr<settingsdb::SettingsDB> db,
       std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine, FindClient findClient,
       std::shared_ptr<ConsoleSave> saving, GameInProgress playing)
    : lolClient_(std::move(client)),
      settingsDB_(std::move(db)),
      catalogues_(std::move(catalogues)),
      readLine_(std::move(readLine)),
      findClient_(std::move(findClient)),
      saving_(std::move(saving)),
      playing_(std::move(playing)) {}

std::shared_ptr<lolclient::LoLClient> UI::client() {
  // Looks only while no client is held, so a client that was found is used again until save()
  // resets it. The result is still null when none was found.
  if (!lolClient_ && findClient_) lolClient_ = findClient_();
  return lolClient_;
}

void UI::save(const Target& target) {
  // Closing Ravo finishes this save, or says that it was not made.
  if (!saving_->Begin(target.name)) return;
  // Calls End when save() returns, whichever way it leaves. Without that, one early return would
  // leave the name under way for good.
  struct Ended {
    ConsoleSave& saving;
    ~Ended() { saving.End(); }
  } ended{*saving_};
  const std::string notOpen = util::Format(
      "The League client is not open, so nothing was stored for %s: open it, then type %s again.", target.name,
      target.name);
  if (!client()) {
    plog::Tell(plog::Kind::kNeedsPlayer, notOpen);
    return;
  }
  auto keyBindings = lolClient_->GetKeyBindings();
  if (!keyBindings && lolclient::ClientGone(keyBindings.error())) {
    // The client was closed or restarted since the last name: the name is
    // for the client that runs now, if one does.
    plog::Infof("the client is gone (%s): looking for it again", keyBindings.error().text);
    // client() looks for a new one only when none is held, so the old one has to go first.
    lolClient_.reset();
    if (!client()) {
      plog::Tell(plog::Kind::kNeedsPlayer, notOpen);
      return;
    }
    // Asked again just once. If this fails too, the error is told below like any other.
    keyBindings = lolClient_->GetKeyBindings();
  }
  if (!keyBindings) {
    // While Ravo closes, Finish has handed the unfinished name to its caller, so nothing is said
    // here about the same save.
    if (saving_->Closing()) return;
    plog::Tell(plog::Kind::kProblem,
               util::Format("Nothing was stored for %s: the client's key bindings could not be read (%s). Please try "
                            "again",
                            target.name, plog::Why(keyBindings.error())),
               keyBindings.error());
    return;
  }
  // Only the write to the store goes through Write. The requests to the client above run without
  // the lock, so a slow answer does not keep Finish past its deadline.
  auto stored = saving_->Write([&] { return settingsDB_->PutKeyBindings(target.name, *keyBindings); });
  if (!stored) {
    if (saving_->Closing()) return;
    plog::Tell(plog::Kind::kProblem,
               util::Format("Nothing was stored for %s: %s could not be written (%s). Please try again", target.name,
                            setfile::FileName(target.name).value_or(target.name), plog::Why(stored.error())),
               stored.error());
    return;
  }
  // ChooseTarget worded this message before anything was stored, so it is held back until the
  // write has succeeded.
  if (!target.told.empty()) plog::Tell(plog::Kind::kDone, target.told);
  if (setfile::IsDefault(target.name)) {
    plog::Tell(plog::Kind::kDone, "Stored as the default set, for every champion without a set of its own.");
  }
  plog::Tell(plog::Kind::kDone, "Key bindings saved. Please enter another champion name, or \"default\".");
}

std::shared_ptr<const datadragon::Catalogue> UI::catalogue() const {
  // On a first start the list may still be on its way: a name waits for it
  // rather than landing where champion select never looks.
  return catalogues_ ? catalogues_->WaitForList(std::chrono::seconds(1), kListDeadline,
                                                [] { plog::Show("Loading the champion list..."); })
                     : nullptr;
}

// Turns the name after a command into the set it means, or tells the player why it cannot and
// returns nothing. It goes from strict to loose: what a save would accept, then a name the store
// already holds, then a name followed by more words.
std::optional<Target> UI::named(const std::string& typed) {
  // The list, once the first download is over (a command works on the
  // folder alone when there is none).
  std::shared_ptr<const datadragon::Catalogue> list = catalogue();
  Target target = ChooseTarget(typed, list.get());
  if (target.store) {
    // A name accepted without a list has not been checked against anything, so the rules for file
    // names get their say here.
    if (auto file = setfile::FileName(target.name); !file) {
      plog::Show(file.error().text + ". Please try again");
      return std::nullopt;
    }
    return target;
  }
  // A set stored under a name that is no champion's (by an earlier Ravo, or
  // a copy another program left) stays reachable, also by its file's name.
  std::string stem = typed;
  // The ending is recognised in any letter case, while the rest of the name stays as typed.
  if (util::unicode::Lower(stem).ends_with(setfile::kSuffix)) stem.resize(stem.size() - setfile::kSuffix.size());
  if (setfile::FileName(stem)) {
    settingsdb::Held held = settingsDB_->Holds(stem);
    // Kept versions are enough without a set, so that undo and history still reach a set that was
    // deleted.
    if (held.set || held.versions) return Target{stem, {}, true};
  }
  // A name and more words: the command takes the name alone.
  if (list) {
    // Drops words from the end, so the longest name is tried first: "lee sin now" tries "lee sin"
    // before "lee". The test for end > 0 stops end - 1 from wrapping round.
    for (size_t end = typed.rfind(' '); end != std::string::npos && end > 0; end = typed.rfind(' ', end - 1)) {
      if (std::optional<datadragon::NameMatch> champion = list->FindMatch(typed.substr(0, end))) {
        plog::Show(util::Format("The command takes one name, with nothing after it, as in: %s", champion->name));
        return std::nullopt;
      }
    }
  }
  // A name that is neither is told as a save would tell it.
  std::string told = target.told;
  // A command such as show would not have stored anything, so the message loses that sentence and
  // whatever follows it. The text must match the one in ChooseTarget exactly, or it stays in.
  if (size_t cut = told.find(" Nothing was stored."); cut != std::string::npos) told.resize(cut);
  plog::Show(told);
  return std::nullopt;
}

// Works backwards from a file to a champion by building each champion's file name and comparing
// the stems. Without a list only the default set can be recognised, so other files then count as
// naming no champion.
std::optional<std::string> UI::championOf(const std::string& fileStem, const datadragon::Catalogue* list) const {
  if (fileStem == setfile::kDefault) return std::string(setfile::kDefault);
  if (list != nullptr) {
    for (const auto& [key, champion] : list->champions()) {
      if (setfile::StemOf(setfile::FileName(champion.Name).value_or("")) == fileStem) return champion.Name;
    }
  }
  return std::nullopt;
}

std::optional<std::string> UI::copyOf(const std::string& fileStem, const datadragon::Catalogue* list) const {
  // A sync program's copy: the champion's file name and " (1)", or "-", "_"
  // or a space and more ("ahri-DESKTOP-PC", "ahri - Copy").
  std::string stem = util::unicode::Lower(fileStem);
  auto copyOfStem = [&stem](const std::string& of) {
    // At least one character must follow the separator: for "ahri", the stem "ahri-" is too short
    // to be a copy and "ahri-x" is long enough.
    if (of.empty() || stem.size() <= of.size() + 1 || !stem.starts_with(of)) return false;
    char next = stem[of.size()];
    return next == '-' || next == '_' || next == ' ';
  };
  std::optional<std::string> found;
  size_t longest = 0;
  auto consider = [&](const std::string& name) {
    std::string of = setfile::StemOf(setfile::FileName(name).value_or("")).value_or("");
    // The longest match wins, whatever the order of the list, so a shorter name that also fits
    // does not take the file. The length test also passes over a name that gives no file name.
    if (of.size() > longest && copyOfStem(of)) {
      found = name;
      longest = of.size();
    }
  };
  consider(std::string(setfile::kDefault));
  if (list != nullptr) {
    for (const auto& [key, champion] : list->champions()) consider(champion.Name);
  }
  return found;
}

UI::Next UI::list() {
  auto sets = settingsDB_->List();
  if (!sets) {
    plog::Tell(plog::Kind::kProblem, util::Format("The stored sets cannot be listed (%s).", plog::Why(sets.error())),
               sets.error());
    return Next::kGoOn;
  }
  std::shared_ptr<const datadragon::Catalogue> list = catalogue();
  // The sets champion select can use: whole, and a champion's or the default.
  size_t usable = 0;
  size_t others = 0;
  for (const settingsdb::ListedSet& set : *sets) {
    std::string line;
    // The order matters: an exact champion or default comes first, then a copy of one, and only
    // what is neither is said to name no champion.
    if (std::optional<std::string> champion = championOf(set.name, list.get())) {
      // The champion's name as the list spells it, and the client's.
      std::string local = list ? list->LocalName(*champion) : std::string();
      line = "  " + *champion + (local.empty() ? "" : " (" + local + ")");
      if (set.name == setfile::kDefault) line += " (for every champion without a set of its own)";
      if (set.whole) {
        line += ", changed " + set.changedAt;
        ++usable;
      } else {
        line += util::Format(": damaged, not a whole set (type undo %s to bring back the set Ravo last stored, or "
                             "delete %s)",
                             *champion, *champion);
        ++others;
      }
    } else if (std::optional<std::string> original = copyOf(set.name, list.get())) {
      std::string file = setfile::FileName(*original).value_or(*original);
      line = util::Format("  %s: a copy of %s's set that another program left; champion select does not use it "
                          "(to use it, rename it %s; to remove it, type delete %s)",
                          shown(set.name), *original, file, shown(set.name));
      ++others;
    } else {
      line = "  " + shown(set.name) + " (names no champion)" + (set.whole ? ", changed " + set.changedAt : ", damaged");
      ++others;
    }
    plog::Show(line);
  }
  if (sets->empty()) {
    plog::Show("No set is stored yet: type a champion's name to store the client's key bindings for it.");
    return Next::kGoOn;
  }
  // Only whole sets that champion select can use count as sets; damaged ones, copies and unknown
  // names count as other files. Three whole, one damaged and one copy read "3 sets stored, and 2
  // other files."
  std::string count = usable == 1 ? "1 set stored" : std::to_string(usable) + " sets stored";
  if (others > 0) count += others == 1 ? ", and 1 other file" : ", and " + std::to_string(others) + " other files";
  plog::Show(count + ".");
  return Next::kGoOn;
}

void UI::show(const Target& target) {
  auto stored = settingsDB_->GetKeyBindings(target.name);
  if (!stored) {
    plog::Tell(plog::Kind::kProblem,
               util::Format("The set of %s cannot be read (%s).%s", shown(target.name), plog::Why(stored.error()),
                            settingsDB_->Holds(target.name).versions
                                ? util::Format(" Type undo %s to bring back the set Ravo last stored.",
                                               shown(target.name))
                                : std::string()),
               stored.error());
    return;
  }
  // Two layers: the outer result is a failed read, handled above, and an empty inner one means
  // that there is no set.
  if (!*stored) {
    if (setfile::IsDefault(target.name)) {
      plog::Show("There is no default set yet: the first champion select makes it from the client's bindings.");
      return;
    }
    auto fallback = settingsDB_->GetKeyBindings(settingsdb::kDefault);
    plog::Show(util::Format("%s has no set of its own: champion select gives it %s.", shown(target.name),
                            fallback && *fallback ? "the default set" : "the client's bindings, made the default"));
    return;
  }
  // Takes the list as it is, without the wait that catalogue() has: it serves only to add the
  // client's spelling to the heading.
  std::shared_ptr<const datadragon::Catalogue> list = catalogues_ ? catalogues_->Get() : nullptr;
  std::string local = list ? list->LocalName(target.name) : std::string();
  plog::Show("The set of " + shown(target.name) + (local.empty() ? "" : " (" + local + ")") + ":");
  for (const std::string& line : SetTable(**stored)) plog::Show(line);
}

namespace {

// When something was stored, as history shows it: the time alone for today.
std::string when(const std::string& at) {
  std::string today = util::LocalMinute().substr(0, 10);
  // A time is ten characters of date, a space and the clock time, so taking off 11 characters
  // leaves the clock time. Matching the space as well proves the text long enough for substr; an
  // empty or older time comes back whole.
  return at.starts_with(today + " ") ? at.substr(11) : at;
}

// How a version's line of history reads: "11:48  stored at the console".
std::string versionLine(const settingsdb::Version& version) {
  if (!version.existed) return version.replacedAt.empty() ? "no set" : "no set (before " + when(version.replacedAt) + ")";
  // The time can be empty, as when Begin had neither a record nor a file time to go by, and "?"
  // then stands for it.
  std::string line = (version.storedAt.empty() ? std::string("?") : when(version.storedAt)) + "  " + version.storedBy;
  if (!version.damaged.empty()) line += " (not a whole set)";
  return line;
}

}  // namespace

void UI::history(const Target& target) {
  std::string name = shown(target.name);
  auto history = settingsDB_->History(target.name);
  if (!history) {
    plog::Tell(plog::Kind::kProblem,
               util::Format("The history of %s cannot be read (%s).", name, plog::Why(history.error())),
               history.error());
    return;
  }
  const settingsdb::Present& present = history->now;
  const std::vector<settingsdb::HistoryEntry>& versions = history->versions;
  if (!present.exists) {
    plog::Show(name + " has no set of its own now.");
  } else if (!present.whole) {
    plog::Show(name + " now: a file that is no whole set" +
               (present.stored ? ", " + present.stored->by + " " + when(present.stored->at) : "") + ".");
  } else if (present.stored) {
    plog::Show(util::Format("%s now: the set %s, %s.", name, when(present.stored->at), present.stored->by));
  } else {
    plog::Show(name + " now: a set.");
  }
  if (versions.empty()) {
    plog::Show("No earlier version is kept.");
    return;
  }
  plog::Show("Earlier versions, newest first:");
  for (size_t n = 0; n < versions.size(); ++n) {
    // The numbers count from 1, the newest, and restore subtracts 1 to get back to the index. The
    // order and the offset must stay the same in both.
    plog::Show(util::Format("  %s  %s", std::to_string(n + 1), versionLine(versions[n].version)));
  }
  plog::Show(util::Format("restore %s N brings version N back.", name));
}

namespace {

// Tells what an undo or a restore brought back, and what the player can do
// next (`then`, after the sentence; empty for nothing).
void tellBroughtBack(const std::string& name, const util::Result<settingsdb::Version>& version,
                     const std::string& then) {
  // `then` goes in before the full stop, so it brings its own leading space, as in " (undo Ahri
  // takes it back)".
  if (!version) {
    plog::Tell(plog::Kind::kProblem,
               util::Format("Nothing was changed for %s (%s).", name, plog::Why(version.error())), version.error());
  } else if (!version->existed) {
    plog::Tell(plog::Kind::kDone,
               util::Format("%s: back to no set of its own, as before %s%s.", name, version->replacedAt, then));
  } else {
    plog::Tell(plog::Kind::kDone, util::Format("%s: back to the set of %s, %s%s.", name, version->storedAt,
                                               version->storedBy, then));
  }
}

}  // namespace

void UI::undo(const Target& target) {
  std::string name = shown(target.name);
  auto undone = settingsDB_->Undo(target.name);
  // The outer result is a failure and the empty inner one means that there was nothing to undo.
  // Only the latter is told here; the call below unwraps the rest into the form that restore also
  // uses.
  if (undone && !*undone) {
    plog::Show(name + ": no earlier version is kept.");
    return;
  }
  tellBroughtBack(name, undone ? util::Result<settingsdb::Version>(**undone)
                               : util::Result<settingsdb::Version>(std::unexpected(undone.error())),
                  "");
}

void UI::restore(const Target& target, size_t number) {
  std::string name = shown(target.name);
  auto history = settingsDB_->History(target.name);
  // A history that cannot be read is not told here: Restore is called all the same, and its result
  // is what the player hears. Zero is refused because the numbers begin at 1.
  if (history && (number == 0 || number > history->versions.size())) {
    size_t kept = history->versions.size();
    plog::Show(kept == 0   ? name + " has no earlier version kept."
               : kept == 1 ? util::Format("%s has version 1 only (history %s lists it).", name, name)
                           : util::Format("%s has versions 1 to %s (history %s lists them).", name,
                                          std::to_string(kept), name));
    return;
  }
  // Must come after the range check, which is what makes number - 1 a valid index. A version that
  // stands for "no set" is refused, so that a set is removed only by a command that says so.
  if (history && !history->versions[number - 1].version.existed) {
    plog::Show(util::Format("Version %s of %s is no set: bringing it back would remove the set. To remove it, "
                            "type delete %s.",
                            std::to_string(number), name, name));
    return;
  }
  tellBroughtBack(name, settingsDB_->Restore(target.name, number), util::Format(" (undo %s takes it back)", name));
}

void UI::remove(const Target& target) {
  std::string name = shown(target.name);
  auto removed = settingsDB_->Delete(target.name);
  if (!removed) {
    plog::Tell(plog::Kind::kProblem,
               util::Format("Nothing was removed for %s (%s).", name, plog::Why(removed.error())), removed.error());
  } else if (!*removed) {
    plog::Show(name + " has no set to remove.");
  } else {
    plog::Tell(plog::Kind::kDone, util::Format("The set of %s was removed (undo %s brings it back).", name, name));
  }
}

UI::Next UI::showLog() {
  std::string path = plog::LogFile();
  if (path.empty()) {
    plog::Show("The log goes to this window only.");
    return Next::kGoOn;
  }
  plog::Show("The log is " + util::ShownPath(path) + "; its last lines:");
  // A log that cannot be read gives an empty text, and then no line follows the path.
  std::string text = util::Disk().ReadFile(path, 2 * plog::kMaxLogFile, util::Links::kRefuse).value_or("");
  size_t from = text.size();
  // Goes backwards to the 21st line break. The last line normally ends with a break of its own,
  // which is counted first, so stopping at the 21st leaves 20 lines; a shorter log is taken from
  // its start.
  for (int lines = 0; from > 0 && lines <= 20;) {
    if (text[--from] == '\n') ++lines;
  }
  // Steps over the break the search stopped on, which belongs to the line before.
  if (from > 0) ++from;
  for (size_t at = from; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    plog::Show("  " + text.substr(at, end - at));
    at = end + 1;
  }
  return Next::kGoOn;
}

// The console's commands: each word, what it takes, its help and its handler,
// in one table, so that help, --help and what runs cannot differ.
struct UI::Command {
  const char* word;
  const char* alias;  // another word it answers to, or nothing
  const char* usage;
  const char* help;
  // The handler's signature tells command() what to read after the word: nothing, a name, a name
  // and a number, or the rest of the line as typed. A handler of another kind needs its own case
  // there.
  std::variant<Next (UI::*)(), void (UI::*)(const Target&), void (UI::*)(const Target&, size_t),
               void (UI::*)(const std::string&)>
      run;
};

const std::vector<UI::Command>& UI::commandTable() {
  // Built on first use and then shared, so whether starting with Windows is available is asked
  // once per run.
  static const std::vector<Command> commands = [] {
    std::vector<Command> table = {
      {"help", "?", "help (or ?)", "this list", &UI::help},
      {"list", nullptr, "list", "the stored sets", &UI::list},
      {"show", nullptr, "show NAME", "one stored set, as in: show Ahri", &UI::show},
      {"history", nullptr, "history NAME", "the kept versions of a set, numbered, as in: history Ahri",
       &UI::history},
      {"undo", nullptr, "undo NAME", "brings back a set as it was before its last change, as in: undo Ahri",
       &UI::undo},
      {"restore", nullptr, "restore NAME N", "brings back version N of history NAME, as in: restore Ahri 2",
       &UI::restore},
      {"delete", nullptr, "delete NAME", "removes a set (undo brings it back), as in: delete Ahri", &UI::remove},
      {"log", nullptr, "log", "where the log file is, to send when something is wrong", &UI::showLog},
      {"quit", "exit", "quit (or exit)", "ends Ravo, once what is being stored is stored", &UI::quit},
    };
    if (util::startup::Available()) {
      // Before quit, which ends the list.
      table.insert(table.end() - 1, Command{"start-with-windows", nullptr, "start-with-windows on|off",
                                            "whether Ravo starts with Windows, in the notification area",
                                            &UI::startWithWindows});
    }
    return table;
  }();
  return commands;
}

void UI::startWithWindows(const std::string& choice) {
  std::string word = util::unicode::Lower(choice);
  // Everything else ends here, including an empty choice, since command() passes the rest of the
  // line on unchecked.
  if (word != "on" && word != "off") {
    plog::Show("start-with-windows takes on or off, as in: start-with-windows on");
    return;
  }
  TellStartWithWindows(util::startup::Set(word == "on"), word == "on");
}

// Only tells the outcome: the caller has already tried the change, and `on` says which way.
void TellStartWithWindows(const util::Result<void>& set, bool on) {
  if (!set) {
    plog::Tell(plog::Kind::kProblem,
               util::Format("Ravo could not %s starting with Windows (%s).", on ? "turn on" : "turn off",
                            plog::Why(set.error())),
               set.error());
  } else if (on) {
    plog::Tell(plog::Kind::kDone, "Ravo now starts with Windows, in the notification area.");
  } else {
    plog::Tell(plog::Kind::kDone, "Ravo no longer starts with Windows.");
  }
}

namespace {

// A line of help: the usage, then the help in a column of its own.
std::string helpLine(const UI::Command& command) {
  std::string usage = command.usage;
  // The help starts after at least 18 characters, or two past a longer usage. "help (or ?)" has 11
  // and is filled up to 18; "start-with-windows on|off" has 25, so its help starts at 27.
  usage.resize(std::max<size_t>(usage.size() + 2, 18), ' ');
  return "  " + usage + command.help;
}

}  // namespace

std::vector<CommandInfo> Commands() {
  std::vector<CommandInfo> info;
  for (const UI::Command& command : UI::commandTable()) info.push_back({command.word, command.usage, command.help});
  return info;
}

UI::Next UI::help() {
  plog::Show("A champion name alone (or \"default\") stores the client's current key bindings for it, as in: "
             "Ahri");
  for (const Command& command : commandTable()) plog::Show(helpLine(command));
  return Next::kGoOn;
}

UI::Next UI::quit() {
  std::optional<std::string> game = playing_ ? playing_() : std::nullopt;
  // The first quit during a game only asks. The second one gets through because command() leaves
  // quitAsked_ set for a quit that directly follows.
  if (game && !quitAsked_) {
    plog::Show(util::Format("A game of %s is in progress: closing Ravo now leaves the bindings it ends with "
                            "unstored. Type quit again to close anyway.",
                            *game));
    quitAsked_ = true;
    return Next::kGoOn;
  }
  return Next::kQuit;
}

std::optional<UI::Next> UI::command(const std::string& entry) {
  // A command: its first word, in any letter case. No champion is called so.
  size_t space = entry.find(' ');
  // Without a space substr takes the whole entry. Only the command word is lowered; the rest keeps
  // its case for the handler.
  std::string word = util::unicode::Lower(entry.substr(0, space));
  std::string rest = space == std::string::npos ? "" : entry.substr(space + 1);
  auto found = std::find_if(commandTable().begin(), commandTable().end(), [&](const Command& command) {
    return word == command.word || (command.alias != nullptr && word == command.alias);
  });
  // Nothing here means that the entry is no command, and Loop then takes it for a champion's name.
  if (found == commandTable().end()) return std::nullopt;
  const Command& command = *found;
  // Only a quit right after the one that asked confirms it.
  bool confirming = quitAsked_ && std::string_view(command.word) == "quit" && rest.empty();
  // Cleared before any command runs, so a "list" between two quits makes the second one ask again.
  // "exit" confirms as well, since the table's main word is compared and not the typed one; "quit
  // now" does not.
  quitAsked_ = false;
  if (const auto* alone = std::get_if<Next (UI::*)()>(&command.run)) {
    if (!rest.empty()) {
      plog::Show(util::Format("%s takes nothing after it: type %s alone.", word, word));
      return Next::kGoOn;
    }
    // Given back only for the handlers without arguments, as quit() is one of them and reads it.
    quitAsked_ = confirming;
    return (this->**alone)();
  }
  if (const auto* withName = std::get_if<void (UI::*)(const Target&)>(&command.run)) {
    if (rest.empty()) {
      plog::Show(util::Format("%s needs a name, as in: %s Ahri", word, word));
    } else if (std::optional<Target> target = named(rest)) {
      (this->**withName)(*target);
    }
    return Next::kGoOn;
  }
  if (const auto* withWord = std::get_if<void (UI::*)(const std::string&)>(&command.run)) {
    (this->**withWord)(rest);
    return Next::kGoOn;
  }
  const auto run = std::get<void (UI::*)(const Target&, size_t)>(command.run);
  // Split at the last space, because names may hold spaces: "lee sin 2" gives the name "lee sin"
  // and the number 2.
  size_t last = rest.rfind(' ');
  size_t number = 0;
  std::string_view digits = last == std::string::npos ? std::string_view() : std::string_view(rest).substr(last + 1);
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The digits must be there, fit a size_t and run to the end, so "restore Ahri", "restore Ahri
  // 2x" and a number too large all get the same hint.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) {
    plog::Show(util::Format("%s needs a name and the number that history gives a version, as in: %s Ahri 2", word,
                            word));
  } else if (std::optional<Target> target = named(rest.substr(0, last))) {
    (this->*run)(*target, number);
  }
  return Next::kGoOn;
}

void UI::name(const std::string& entry) {
  // The name is checked first: the list comes without the client.
  std::shared_ptr<const datadragon::Catalogue> list = setfile::IsDefault(entry) ? nullptr : catalogue();
  // The default set needs no list, so it does not wait for a download. Other names are settled
  // here before the client is looked for, and a mistyped one is answered even while the client is
  // closed.
  Target target = ChooseTarget(entry, list.get());
  if (!target.store) {
    plog::Show(target.told);
    return;
  }
  // The default passes by here and meets the same check inside save(), which tells it in the same
  // way.
  if (!setfile::IsDefault(entry) && !client()) {
    plog::Tell(plog::Kind::kNeedsPlayer,
               util::Format("The League client is not open, so nothing was stored for %s: open it, then type %s "
                            "again.",
                            shown(target.name), shown(target.name)));
    return;
  }
  // A name the store refuses costs the player nothing but a line.
  if (auto allowed = setfile::FileName(target.name); !allowed) {
    plog::Show(allowed.error().text + ". Please try again");
    return;
  }
  save(target);
}

void UI::Greet() {
  plog::Show(util::Format(
      "Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"%s\" to save "
      "settings for all other champions.",
      "default"));
  plog::Show("Type help for the commands.");
}

// Runs until the input fails or ends, or a command returns kQuit, and says which it was. A bad
// line is told to the player and the loop goes on.
UI::LoopEnd UI::Loop() {
  plog::Infof("UI loop started");
  for (;;) {
    auto line = readLine_();
    if (!line) return {LoopEnd::Why::kInputUnreadable, line.error()};
    if (line->kind == util::InputLine::Kind::kEnded) return {LoopEnd::Why::kInputEnded, {}};
    if (line->kind == util::InputLine::Kind::kTooLong) {
      // Each line that is not a command clears the question a quit asked: this one, an empty one
      // and a name. command() does it for the rest, so only two quits in a row confirm.
      quitAsked_ = false;
      plog::Show(util::Format("That line is longer than %s bytes and was ignored. Please try again",
                              std::to_string(util::kMaxLineBytes)));
      continue;
    }
    std::optional<std::string> entry = ParseEntry(line->text);
    if (!entry) {
      quitAsked_ = false;
      util::WriteStdout("Empty input. Please try again\n");
      continue;
    }
    // Commands come before names. A value means that the entry was handled, even when all the
    // command did was tell how it is used.
    if (std::optional<Next> next = command(*entry)) {
      if (*next == Next::kQuit) return {LoopEnd::Why::kQuit, {}};
      continue;
    }
    quitAsked_ = false;
    name(*entry);
  }
}

std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                          std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine,
                          FindClient findClient, std::shared_ptr<ConsoleSave> saving, GameInProgress playing) {
  return std::make_unique<UI>(std::move(lolClient), std::move(settingsDB), std::move(catalogues),
                              std::move(readLine), std::move(findClient), std::move(saving), std::move(playing));
}

}  // namespace ui
