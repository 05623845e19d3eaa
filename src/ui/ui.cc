#include "ui/ui.h"

#include "plog/plog.h"
#include "util/console.h"
#include "util/format.h"
#include "util/unicode.h"

namespace ui {

namespace {

// How long a typed name waits for the first champion list: the deadlines of
// its two downloads (the version list and the champion list).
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
  if (util::unicode::Lower(entry) == settingsdb::kDefault) return {entry, {}};
  if (catalogue == nullptr) {
    return {entry, util::Format("Ravo has no champion list, so this was stored as \"%s\"; champion select finds it "
                                "only if that is the champion's name.",
                                entry)};
  }
  if (std::optional<std::string> champion = catalogue->Find(entry)) {
    return {*champion, util::Format("Stored for %s.", *champion)};
  }
  std::string told = util::Format("No champion is called \"%s\"; stored under that name.", entry);
  std::vector<std::string> closest = catalogue->Closest(entry, 3);
  for (size_t i = 0; i < closest.size(); ++i) {
    told += i == 0 ? " Did you mean " : i + 1 == closest.size() ? " or " : ", ";
    told += closest[i];
  }
  if (!closest.empty()) told += "?";
  return {entry, told};
}

UI::UI(std::shared_ptr<lolclient::LoLClient> client, std::shared_ptr<settingsdb::SettingsDB> db,
       std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine, ClientFinder findClient)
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

UI::LoopEnd UI::Loop() {
  util::WriteStdout(util::Format(
      "Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"%s\" to save "
      "settings for all other champions.\n",
      "default"));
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
    // On a first start the list may still be on its way: the name waits for
    // it rather than landing where champion select never looks.
    std::shared_ptr<const datadragon::Catalogue> catalogue =
        catalogues_ ? catalogues_->WaitForList(std::chrono::seconds(1), kListDeadline,
                                               [] { util::PrintLine("Loading the champion list..."); })
                    : nullptr;
    Target target = ChooseTarget(*entry, catalogue.get());
    std::string name = util::unicode::Lower(target.name);
    // A name the store refuses costs the player nothing but a line.
    if (auto allowed = settingsdb::CheckChampionName(name); !allowed) {
      util::PrintLine(allowed.error().text + ". Please try again");
      continue;
    }
    if (auto saved = save(name); !saved) {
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
                          ClientFinder findClient) {
  return std::make_unique<UI>(std::move(lolClient), std::move(settingsDB), std::move(catalogues),
                              std::move(readLine), std::move(findClient));
}

}  // namespace ui
