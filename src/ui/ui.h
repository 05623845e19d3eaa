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
// Finds the client again and gives a new handle on it, waiting until it runs.
using ClientFinder = std::function<std::shared_ptr<lolclient::LoLClient>()>;

class UI {
 public:
  UI(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine, ClientFinder findClient);

  // How a Loop ended: standard input has ended or cannot be read, which no
  // new console could change.
  struct LoopEnd {
    enum class Why { kInputEnded, kInputUnreadable };
    Why why = Why::kInputEnded;
    util::Error error;  // why the input cannot be read; empty when it ended
  };

  // Runs the console until standard input ends. A name that cannot be
  // stored costs the player one line that says why; a client that is gone
  // is found again and the name tried once more before that.
  LoopEnd Loop();

 private:
  // Stores the client's current bindings under `name`, or says why not.
  util::Result<void> save(const std::string& name);

  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<const datadragon::CatalogueHolder> catalogues_;
  LineReader readLine_;
  ClientFinder findClient_;
};

// A console that reads its lines from `readLine`. `catalogues` holds the
// champion list that the watcher downloaded, if any yet: typed names are
// matched against it. `findClient` gives a new handle when the client is gone.
std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                          std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine,
                          ClientFinder findClient);

// Where the console stores what is typed: the file name it goes under, and
// the line to tell the player besides the confirmation (empty for none).
struct Target {
  std::string name;
  std::string told;
};

// "default" is the default set. With a champion list, an entry that matches
// a champion (see datadragon::Catalogue::Find) goes under that champion's
// name; one that matches none goes under the entry as typed, and the player
// is told so with the closest names. Without a list, the entry as typed, and
// the player is told why.
Target ChooseTarget(const std::string& entry, const datadragon::Catalogue* catalogue);

// The name a typed line stands for: double quotes removed, white space at
// both ends dropped and each run of white space inside made one space.
// Nothing for a line of white space only.
std::optional<std::string> ParseEntry(std::string_view line);

}  // namespace ui
