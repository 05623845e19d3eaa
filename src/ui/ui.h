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
#include "util/console.h"
#include "util/error.h"

namespace ui {

// Reads one line of standard input.
using LineReader = std::function<util::Result<util::InputLine>()>;

class UI {
 public:
  UI(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     LineReader readLine);

  // Runs the console until something fails, and returns what failed.
  util::Error Loop();

  // Why the last Loop ended: a failure that a new console may not meet, or
  // standard input that has ended or cannot be read, which no new console
  // can change.
  enum class Stop { kFailed, kInputEnded, kInputUnreadable };
  Stop stop() const { return stop_; }

 private:
  std::shared_ptr<lolclient::LoLClient> lolClient;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  LineReader readLine_;
  Stop stop_ = Stop::kFailed;
};

std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB);

// The name a typed line stands for: double quotes removed, white space at
// both ends dropped and each run of white space inside made one space.
// Nothing for a line of white space only.
std::optional<std::string> ParseEntry(std::string_view line);

}  // namespace ui
