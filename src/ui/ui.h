// The console: the player types a champion name (or "default") and the
// client's current key bindings are stored under it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/error.h"

namespace ui {

// Reads one line of standard input; nothing once the input has ended.
using LineReader = std::function<util::Result<std::optional<std::string>>()>;

class UI {
 public:
  UI(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     LineReader readLine);

  // Runs the console until something fails, and returns what failed.
  util::Error Loop();
  // Whether the last Loop ended because standard input ended.
  bool InputEnded() const { return inputEnded_; }

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  LineReader readLine_;
  bool inputEnded_ = false;
};

std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB);

// The name a typed line stands for: double quotes removed, white space at
// both ends dropped and each run of white space inside made one space.
// Nothing for a line of white space only.
std::optional<std::string> ParseEntry(std::string_view line);

}  // namespace ui
