// The console: the player types a champion name (or "default") and the
// client's current key bindings are stored under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "datadragon/catalogue.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/console.h"
#include "util/error.h"

namespace ui {

// Reads one line of standard input.
using LineReader = std::function<util::Result<util::InputLine>()>;

class UI {
 public:
  UI(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine);

  // How a Loop ended: a failure that a new console may not meet, or standard
  // input that has ended or cannot be read, which no new console can change.
  struct LoopEnd {
    enum class Why { kFailed, kInputEnded, kInputUnreadable };
    Why why = Why::kFailed;
    util::Error error;  // what failed; empty when the input ended
  };

  // Runs the console until something fails or standard input ends.
  LoopEnd Loop();

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<const datadragon::CatalogueHolder> catalogues_;
  LineReader readLine_;
};

// A console that reads its lines from `readLine`. `catalogues` holds the
// champion list that the watcher downloaded, if any yet: typed names are
// matched against it.
std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                          std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine);

// Where the console stores what is typed: the file name it goes under, and
// the line to tell the player besides the confirmation (empty for none).
struct Target {
  std::string name;
  std::string told;
};

// "default" is the default set. With a champion list, an entry that matches
// a champion (see datadragon::Catalogue::Find) goes under that champion's
// name; one that matches none goes under the entry as typed, and the player
// is told so with the closest names. Without a list, the entry as typed.
Target ChooseTarget(const std::string& entry, const datadragon::Catalogue* catalogue);

// The name a typed line stands for: double quotes removed, white space at
// both ends dropped and each run of white space inside made one space.
// Nothing for a line of white space only.
std::optional<std::string> ParseEntry(std::string_view line);

}  // namespace ui
