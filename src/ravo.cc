// Ravo keeps a set of spell-casting key bindings for each League of Legends
// champion and swaps them into the client.
//
// The console runs on the main thread: it waits for the client, then stores
// the client's bindings under each name typed. When it fails it is built
// again from scratch.
#include <memory>
#include <mutex>
#include <thread>

#include "discovery.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"

namespace ravo {

constexpr std::string_view kClientURL = "https://127.0.0.1:%s/";

std::unique_ptr<ui::UI> setupUI(const opsys::OpSys& opSys, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                std::mutex& startLock) {
  auto info = waitForPortAndToken(opSys, startLock);
  if (!info) plog::FatalfWithCode("discovery", "error getting port and auth token: %s\n", info.error().text);
  auto lolClient = lolclient::NewLoLClient(info->authToken, kClientURL, info->port);
  return ui::NewUI(std::move(lolClient), std::move(settingsDB));
}

// Runs the console, rebuilding it after each failure, until standard input
// ends.
void runConsole(const opsys::OpSys& opSys, const std::shared_ptr<settingsdb::SettingsDB>& settingsDB,
                std::mutex& startLock) {
  for (;;) {
    std::unique_ptr<ui::UI> console = setupUI(opSys, settingsDB, startLock);
    util::Error error = console->Loop();
    if (console->InputEnded()) {
      plog::Infof("standard input has ended: the console has stopped, Ravo goes on until it is closed");
      return;
    }
    plog::ErrorfWithBackup("console", "ui loop failed: %s\n", error.text);
  }
}

}  // namespace ravo

int main() {
  opsys::OpSys opSys = opsys::Current();
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("settings", "%s", settingsDB.error().text);
  std::mutex startLock;

  ravo::runConsole(opSys, *settingsDB, startLock);
  // Without a console the process keeps running until it is closed.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}
