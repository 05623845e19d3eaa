#include "ui/ui.h"

#include "plog/plog.h"
#include "util/console.h"
#include "util/format.h"
#include "setfile/setfile.h"
#include "util/file_system.h"
#include "util/unicode.h"

namespace ui {

namespace {

// How long a typed name waits for the first champion list: the deadlines of
// its two downloads (the version list and the champion list, 60 s each), and
// a little more.
constexpr std::chrono::seconds kListDeadline{130};

bool isSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::optional<std::string> ParseEntry(std::string_view line) {
  std::string entry;
  bool sawText = false;
  bool pendingSpace = false;
  for (size_t i = 0; i < line.size();) {
    util::unicode::Decoded d = util::unicode::DecodeUtf8(line, i);
    i += d.size;
    if (isSpace(d.rune)) {
      pendingSpace = !entry.empty();
      continue;
    }
    sawText = true;
    if (d.rune == '"') continue;
    if (pendingSpace) entry.push_back(' ');
    pendingSpace = false;
    util::unicode::AppendUtf8(entry, d.rune);
  }
  if (!sawText) return std::nullopt;
  return entry;
}

Target ChooseTarget(const std::string& entry, const datadragon::Catalogue* catalogue) {
  if (setfile::IsDefault(entry)) return {entry, {}};
  if (catalogue == nullptr) {
    return {entry, util::Format("Ravo has no champion list, so this was stored as \"%s\"; champion select finds it "
                                "only if that is the champion's name.",
                                entry)};
  }
  if (std::optional<datadragon::NameMatch> champion = catalogue->FindMatch(entry)) {
    if (champion->local.empty()) return {champion->name, util::Format("Stored for %s.", champion->name)};
    return {champion->name, util::Format("Stored for %s (%s).", champion->name, champion->local)};
  }
  // A name no champion select will ever read is no set: nothing is stored.
  std::string told = util::Format("No champion is called \"%s\".", entry);
  std::vector<std::string> closest = catalogue->Closest(entry, 3);
  for (size_t i = 0; i < closest.size(); ++i) {
    told += i == 0 ? " Did you mean " : i + 1 == closest.size() ? " or " : ", ";
    told += closest[i];
  }
  if (!closest.empty()) told += "?";
  return {entry, told + " Nothing was stored.", false};
}

UI::UI(std::shared_ptr<lolclient::LoLClient> client, std::shared_ptr<settingsdb::SettingsDB> db,
       std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine, FindClient findClient)
    : lolClient_(std::move(client)),
      settingsDB_(std::move(db)),
      catalogues_(std::move(catalogues)),
      readLine_(std::move(readLine)),
      findClient_(std::move(findClient)) {}

util::Result<void> UI::save(const std::string& name) {
  auto keyBindings = lolClient_->GetKeyBindings();
  if (!keyBindings && lolclient::ClientGone(keyBindings.error()) && findClient_) {
    // The client was closed or restarted since the last name: the name is
    // for the client that runs now.
    plog::Infof("the client is gone (%s): finding it again", keyBindings.error().text);
    lolClient_ = findClient_();
    keyBindings = lolClient_->GetKeyBindings();
  }
  if (!keyBindings) return std::unexpected(keyBindings.error());
  return settingsDB_->PutKeyBindings(name, *keyBindings);
}

std::shared_ptr<const datadragon::Catalogue> UI::catalogue() const {
  // On a first start the list may still be on its way: a name waits for it
  // rather than landing where champion select never looks.
  return catalogues_ ? catalogues_->WaitForList(std::chrono::seconds(1), kListDeadline,
                                                [] { util::PrintLine("Loading the champion list..."); })
                     : nullptr;
}

namespace {

// The commands, one line each, with an example.
constexpr std::string_view kHelp =
    "A champion name alone (or \"default\") stores the client's current key bindings for it, as in: Ahri\n"
    "  help (or ?)    this list\n"
    "  list           the stored sets\n"
    "  show NAME      one stored set, as in: show Ahri\n"
    "  history NAME   the kept versions of a set, as in: history Ahri\n"
    "  undo NAME      brings back a set as it was before its last change, as in: undo Ahri\n"
    "  delete NAME    removes a set (undo brings it back), as in: delete Ahri\n"
    "  log            where the log file is (to send when something is wrong), and its last 20 lines\n"
    "  quit (or exit) ends Ravo, once an after-game save under way is done\n";

// The spell slots and the seven kinds of cast, as `show` lays them out.
constexpr const char* kSlots[] = {"Q", "W", "E", "R"};
constexpr const char* kKinds[] = {"cast", "normal", "self", "smart", "smart+ind", "smart+self", "smart+self+ind"};

}  // namespace

std::string UI::displayName(const std::string& fileStem, const datadragon::Catalogue* list) const {
  if (fileStem == settingsdb::kDefault) return std::string(settingsdb::kDefault);
  if (list != nullptr) {
    for (const auto& [key, champion] : list->champions()) {
      if (setfile::FileName(champion.Name).value_or("") != fileStem + ".json") continue;
      std::string local = list->LocalName(champion.Name);
      return local.empty() ? champion.Name : champion.Name + " (" + local + ")";
    }
  }
  return fileStem + ".json (names no champion)";
}

void UI::list() {
  auto sets = settingsDB_->List();
  if (!sets) {
    util::PrintLine("The stored sets cannot be listed: " + sets.error().text);
    return;
  }
  std::shared_ptr<const datadragon::Catalogue> list = catalogues_ ? catalogues_->Get() : nullptr;
  for (const settingsdb::StoredSet& set : *sets) {
    std::string line = "  " + displayName(set.name, list.get());
    if (set.name == settingsdb::kDefault) line += " (for every champion without a set of its own)";
    line += set.whole ? ", changed " + set.changedAt : ": damaged, not a whole set (store it anew, or delete it)";
    util::PrintLine(line);
  }
  util::PrintLine(sets->size() == 1 ? "1 set stored." : std::to_string(sets->size()) + " sets stored.");
}

void UI::show(const Target& target) {
  auto stored = settingsDB_->GetKeyBindings(target.name);
  if (!stored) {
    util::PrintLine(util::Format("The set of %s cannot be read: %s", target.name, stored.error().text));
    return;
  }
  if (!*stored) {
    if (setfile::IsDefault(target.name)) {
      util::PrintLine("There is no default set yet: the first champion select makes it from the client's bindings.");
      return;
    }
    auto fallback = settingsDB_->GetDefaultKeyBindings();
    util::PrintLine(util::Format("%s has no set of its own: champion select gives it %s.", target.name,
                                 fallback && *fallback ? "the default set" : "the client's bindings, made the default"));
    return;
  }
  const keybindings::GameEvents& e = (*stored)->GameEvents;
  const keybindings::Binding* slots[4][7] = {
      {&e.Cast1, &e.NormalCast1, &e.SelfCast1, &e.SmartCast1, &e.SmartCastWithIndicator1, &e.SmartPlusSelfCast1,
       &e.SmartPlusSelfCastWithIndicator1},
      {&e.Cast2, &e.NormalCast2, &e.SelfCast2, &e.SmartCast2, &e.SmartCastWithIndicator2, &e.SmartPlusSelfCast2,
       &e.SmartPlusSelfCastWithIndicator2},
      {&e.Cast3, &e.NormalCast3, &e.SelfCast3, &e.SmartCast3, &e.SmartCastWithIndicator3, &e.SmartPlusSelfCast3,
       &e.SmartPlusSelfCastWithIndicator3},
      {&e.Cast4, &e.NormalCast4, &e.SelfCast4, &e.SmartCast4, &e.SmartCastWithIndicator4, &e.SmartPlusSelfCast4,
       &e.SmartPlusSelfCastWithIndicator4}};
  size_t widths[7];
  for (size_t k = 0; k < 7; ++k) {
    widths[k] = std::string_view(kKinds[k]).size();
    for (const auto& slot : slots) widths[k] = std::max(widths[k], slot[k]->text().size());
  }
  auto row = [&](const char* first, auto cell) {
    std::string line = std::string("  ") + first;
    for (size_t k = 0; k < 7; ++k) {
      std::string text = cell(k);
      line += "  " + text + std::string(widths[k] - text.size(), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    util::PrintLine(line);
  };
  std::shared_ptr<const datadragon::Catalogue> list = catalogues_ ? catalogues_->Get() : nullptr;
  std::string local = list ? list->LocalName(target.name) : std::string();
  util::PrintLine("The set of " + target.name + (local.empty() ? "" : " (" + local + ")") + ":");
  row(" ", [&](size_t k) { return std::string(kKinds[k]); });
  for (size_t s = 0; s < 4; ++s) row(kSlots[s], [&](size_t k) { return slots[s][k]->text(); });
}

void UI::history(const Target& target) {
  auto versions = settingsDB_->History(target.name);
  if (!versions) {
    util::PrintLine(util::Format("The versions of %s cannot be read: %s", target.name, versions.error().text));
    return;
  }
  for (const settingsdb::HistoryEntry& entry : *versions) {
    const settingsdb::Version& version = entry.version;
    std::string what = version.existed ? util::Format("the set of %s, %s", version.storedAt, version.storedBy)
                                       : std::string("no set");
    util::PrintLine(util::Format("  %s: %s (replaced when %s)", version.replacedAt, what, version.replacedBy));
  }
  util::PrintLine(util::Format("%s: %s kept.", target.name,
                               versions->size() == 1 ? std::string("1 version")
                                                     : std::to_string(versions->size()) + " versions"));
}

void UI::undo(const Target& target) {
  auto undone = settingsDB_->Undo(target.name);
  if (!undone) {
    util::PrintLine(util::Format("Nothing was changed for %s: %s", target.name, undone.error().text));
    return;
  }
  if (!*undone) {
    util::PrintLine(target.name + ": no earlier version is kept.");
  } else if (!(*undone)->existed) {
    util::PrintLine(util::Format("%s: back to no set of its own, as before %s.", target.name, (*undone)->replacedAt));
  } else {
    util::PrintLine(util::Format("%s: back to the set of %s, %s.", target.name, (*undone)->storedAt,
                                 (*undone)->storedBy));
  }
}

void UI::remove(const Target& target) {
  auto removed = settingsDB_->Delete(target.name);
  if (!removed) {
    util::PrintLine(util::Format("Nothing was removed for %s: %s", target.name, removed.error().text));
  } else if (!*removed) {
    util::PrintLine(target.name + " has no set to remove.");
  } else {
    util::PrintLine(util::Format("The set of %s was removed (undo %s brings it back).", target.name, target.name));
  }
}

void UI::showLog() {
  std::string path = plog::LogFile();
  if (path.empty()) {
    util::PrintLine("The log goes to this window only.");
    return;
  }
  util::PrintLine("The log is " + path + "; its last lines:");
  std::string text = util::Disk().ReadFile(path, 2 * plog::kMaxLogFile, util::Links::kRefuse).value_or("");
  size_t from = text.size();
  for (int lines = 0; from > 0 && lines <= 20;) {
    if (text[--from] == '\n') ++lines;
  }
  if (from > 0) ++from;
  for (size_t at = from; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    util::PrintLine("  " + text.substr(at, end - at));
    at = end + 1;
  }
}

UI::LoopEnd UI::Loop() {
  util::WriteStdout(util::Format(
      "Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"%s\" to save "
      "settings for all other champions.\n",
      "default"));
  util::PrintLine("Type help for the commands.");
  plog::Infof("UI loop started");
  for (;;) {
    auto line = readLine_();
    if (!line) return {LoopEnd::Why::kInputUnreadable, line.error()};
    if (line->kind == util::InputLine::Kind::kEnded) return {LoopEnd::Why::kInputEnded, {}};
    if (line->kind == util::InputLine::Kind::kTooLong) {
      util::PrintLine(util::Format("That line is longer than %s bytes and was ignored. Please try again",
                                   std::to_string(util::kMaxLineBytes)));
      continue;
    }
    std::optional<std::string> entry = ParseEntry(line->text);
    if (!entry) {
      util::WriteStdout("Empty input. Please try again\n");
      continue;
    }
    // A command: its first word, in any letter case. No champion is called so.
    size_t space = entry->find(' ');
    std::string word = util::unicode::Lower(entry->substr(0, space));
    std::string rest = space == std::string::npos ? "" : entry->substr(space + 1);
    if (space == std::string::npos) {
      if (word == "help" || word == "?") {
        for (std::string_view help = kHelp; !help.empty();) {
          size_t end = help.find('\n');
          util::PrintLine(help.substr(0, end));
          help.remove_prefix(end == std::string_view::npos ? help.size() : end + 1);
        }
        continue;
      }
      if (word == "list") {
        list();
        continue;
      }
      if (word == "log") {
        showLog();
        continue;
      }
      if (word == "quit" || word == "exit") return {LoopEnd::Why::kQuit, {}};
    }
    if (word == "show" || word == "history" || word == "undo" || word == "delete") {
      if (rest.empty()) {
        util::PrintLine(util::Format("%s needs a name, as in: %s Ahri", word, word));
        continue;
      }
      std::shared_ptr<const datadragon::Catalogue> list = catalogue();
      Target named = ChooseTarget(rest, list.get());
      // A set stored under a name that is no champion's stays reachable.
      if (!named.store) named.name = rest;
      if (auto allowed = setfile::FileName(named.name); !allowed) {
        util::PrintLine(allowed.error().text + ". Please try again");
      } else if (word == "show") {
        show(named);
      } else if (word == "history") {
        history(named);
      } else if (word == "undo") {
        undo(named);
      } else {
        remove(named);
      }
      continue;
    }
    std::shared_ptr<const datadragon::Catalogue> list = catalogue();
    Target target = ChooseTarget(*entry, list.get());
    if (!target.store) {
      util::PrintLine(target.told);
      continue;
    }
    // A name the store refuses costs the player nothing but a line.
    if (auto allowed = setfile::FileName(target.name); !allowed) {
      util::PrintLine(allowed.error().text + ". Please try again");
      continue;
    }
    if (auto saved = save(target.name); !saved) {
      util::PrintLine(util::Format("Nothing was stored for %s: %s. Please try again", target.name,
                                   saved.error().text));
      plog::Infof("nothing was stored for %s: %s", target.name, saved.error().text);
      continue;
    }
    if (!target.told.empty()) util::PrintLine(target.told);
    util::PrintLine("Key bindings saved. Please enter another champion name, or \"default\".");
  }
}

std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                          std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine,
                          FindClient findClient) {
  return std::make_unique<UI>(std::move(lolClient), std::move(settingsDB), std::move(catalogues),
                              std::move(readLine), std::move(findClient));
}

}  // namespace ui
