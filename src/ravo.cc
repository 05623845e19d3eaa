// Ravo keeps a set of spell-casting key bindings for each League of Legends
// champion and swaps them into the client.
//
// Two activities run side by side for the life of the process: the console
// on the main thread and the watcher on a second thread. Each is built by a
// set-up routine (wait for the client, make a handle of its own) and run by
// its loop; when a loop fails, the activity is built again from scratch.
#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

#include "background/background.h"
#include "datadragon/datadragon.h"
#include "discovery.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"
#include "util/clock.h"

namespace ravo {

namespace {

constexpr std::string_view kClientURL = "https://127.0.0.1:%s/";

// Pauses before a failed watcher is built again, so that a client that is not
// answering yet, or a damaged settings file, costs no downloads in a loop.
constexpr std::chrono::seconds kFirstRebuildPause{1};
constexpr std::chrono::seconds kLongestRebuildPause{15};
constexpr std::chrono::minutes kHealthyLoop{1};

// The champion list of the newest version, kept for the life of the process;
// it is downloaded again only when the service names another version. Used
// by the watcher thread only.
struct Catalogue {
  datadragon::Version version;
  std::shared_ptr<const datadragon::models::ChampionMap> champions;
};
Catalogue catalogue;

std::shared_ptr<lolclient::LoLClient> connectToClient(const opsys::OpSys& opSys, std::mutex& startLock) {
  auto info = waitForPortAndToken(opSys, startLock);
  if (!info) plog::FatalfWithCode("discovery", "error getting port and auth token: %s\n", info.error().text);
  return lolclient::NewLoLClient(info->authToken, kClientURL, info->port);
}

}  // namespace

std::unique_ptr<ui::UI> setupUI(const opsys::OpSys& opSys, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                std::mutex& startLock) {
  auto lolClient = connectToClient(opSys, startLock);
  return ui::NewUI(std::move(lolClient), std::move(settingsDB));
}

std::unique_ptr<background::Background> setupBackground(const opsys::OpSys& opSys,
                                                         std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                                                         std::mutex& startLock, const std::string& dataDragonURL) {
  auto lolClient = connectToClient(opSys, startLock);
  auto dataDragon = datadragon::NewDataDragonClient(dataDragonURL);
  auto version = dataDragon->GetMostRecentVersion();
  if (!version) {
    plog::FatalfWithCode("datadragon", "unable to get most recent datadragon version: %s\n", version.error().text);
  }
  if (!catalogue.champions || catalogue.version != *version) {
    auto champions = dataDragon->GetChampionMapByKey(*version);
    if (!champions) plog::FatalfWithCode("datadragon", "unable to get champion map by key: %s\n", champions.error().text);
    catalogue = {*version, std::make_shared<const datadragon::models::ChampionMap>(std::move(*champions))};
  }
  return background::NewBackground(std::move(lolClient), catalogue.champions, std::move(settingsDB));
}

// Runs the watcher for ever, rebuilding it after each failure.
void runWatcher(const opsys::OpSys& opSys, const std::shared_ptr<settingsdb::SettingsDB>& settingsDB,
                std::mutex& startLock, const std::string& dataDragonURL) {
  std::chrono::seconds pause = kFirstRebuildPause;
  for (;;) {
    auto watcher = setupBackground(opSys, settingsDB, startLock, dataDragonURL);
    auto started = util::Now();
    util::Error error = watcher->Loop();
    plog::ErrorfWithBackup("background", "background loop failed: %s\n", error.text);
    watcher.reset();
    if (util::Since(started) >= kHealthyLoop) pause = kFirstRebuildPause;
    util::Sleep(pause);
    pause = std::min(pause * 2, kLongestRebuildPause);
  }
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
  auto dataDragonURL = datadragon::BaseURL();
  if (!dataDragonURL) plog::FatalfWithCode("settings", "%s", dataDragonURL.error().text);
  auto settingsDB = settingsdb::NewSettingsDB(opSys);
  if (!settingsDB) plog::FatalfWithCode("settings", "%s", settingsDB.error().text);
  std::mutex startLock;

  std::thread watcher(ravo::runWatcher, opSys, *settingsDB, std::ref(startLock), *dataDragonURL);
  ravo::runConsole(opSys, *settingsDB, startLock);
  // Without a console the watcher goes on until the process is closed.
  watcher.join();
}
