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
#include <string>
#include <string_view>
#include <thread>

#include "background/background.h"
#include "datadragon/catalogue.h"
#include "datadragon/datadragon.h"
#include "discovery/discovery.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"
#include "util/clock.h"
#include "util/console.h"
#include "util/platform.h"

namespace ravo {

namespace {

// What the two activities share, made once by main: the settings store, the
// client finder with its start lock, the champion list, standard input.
struct Program {
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  std::string dataDragonURL;
  discovery::ClientFinder finder;
  std::shared_ptr<datadragon::CatalogueHolder> catalogues = std::make_shared<datadragon::CatalogueHolder>();
  std::shared_ptr<util::StandardInput> input = std::make_shared<util::StandardInput>();
  std::string listToldInLog{};  // the last line that said which list is in use
  // The watcher's remembered champion: it belongs to the game, so every
  // watcher shares it, and quitting waits for its saves under way.
  std::shared_ptr<background::ChampionSlot> remembered = std::make_shared<background::ChampionSlot>();
};

std::shared_ptr<lolclient::LoLClient> connectToClient(discovery::ClientFinder& finder) {
  auto info = finder.waitForPortAndToken();
  if (!info) plog::FatalfWithCode("discovery", "error getting port and auth token: %s\n", info.error().text);
  return lolclient::NewLoLClient(info->authToken, lolclient::kClientURL, info->port);
}

std::unique_ptr<ui::UI> setupUI(Program& program) {
  auto lolClient = connectToClient(program.finder);
  return ui::NewUI(std::move(lolClient), program.settingsDB, program.catalogues,
                   [input = program.input] { return input->ReadLine(); },
                   [&program] { return connectToClient(program.finder); });
}

// The champion list kept in the settings folder between runs.
constexpr std::string_view kKeptList = "champions.json";

// Says in the log which champion list is in use and why, once for each
// change of either.
void tellListInUse(Program& program, const datadragon::Version& version, const std::string& why) {
  std::string told = util::Format("champion list %s in use: %s", version, why);
  if (told == program.listToldInLog) return;
  program.listToldInLog = told;
  plog::Infof("%s", told);
}

void useList(Program& program, std::shared_ptr<const datadragon::Catalogue> catalogue) {
  for (const std::string& leftOut : catalogue->leftOut()) plog::Infof("%s", leftOut);
  program.catalogues->Set(std::move(catalogue));
}

// The champion list kept by an earlier run, if one is there and whole.
std::shared_ptr<const datadragon::Catalogue> keptList(Program& program) {
  auto text = program.settingsDB->GetOwnFile(kKeptList);
  if (!text || !*text) {
    if (!text) plog::Infof("unable to read the kept champion list: %s", text.error().text);
    return nullptr;
  }
  auto kept = datadragon::DecodeKeptList(**text);
  if (!kept) {
    plog::Infof("%s", kept.error().text);
    return nullptr;
  }
  return *kept;
}

// Keeps the list in the settings folder for the next run.
void keepList(Program& program, const datadragon::Catalogue& catalogue) {
  if (auto text = datadragon::EncodeKeptList(catalogue); !text) {
    plog::Infof("%s", text.error().text);
  } else if (auto put = program.settingsDB->PutOwnFile(kKeptList, *text); !put) {
    plog::Infof("unable to keep the champion list for the next run: %s", put.error().text);
  }
}

// The champion list of the newest version, downloaded when the service names
// a version other than the one held, and kept in the settings folder, with
// the client's names for the champions when it gives them (`local`). The
// service out of reach costs nothing while a list is held or kept: the
// program ends for it only when it has no list from anywhere.
std::shared_ptr<const datadragon::Catalogue> championList(Program& program,
                                                          const std::optional<datadragon::LocalNameMap>& local) {
  std::shared_ptr<const datadragon::Catalogue> held = program.catalogues->Get();
  // A list with the client's names of now, when they are new.
  auto withLocal = [&](std::shared_ptr<const datadragon::Catalogue> catalogue) {
    if (!local || catalogue->HasLocal(*local)) return catalogue;
    auto renamed = std::make_shared<const datadragon::Catalogue>(catalogue->version(), catalogue->champions(), *local);
    keepList(program, *renamed);
    useList(program, renamed);
    return std::shared_ptr<const datadragon::Catalogue>(renamed);
  };
  auto noDownload = [&](const std::string& what, const util::Error& error) {
    if (held) {
      tellListInUse(program, held->version(),
                    util::Format("%s (%s), so the list held stays in use", what, error.text));
      return withLocal(held);
    }
    if (auto kept = keptList(program)) {
      tellListInUse(program, kept->version(),
                    util::Format("%s (%s), so the list kept from an earlier run is used", what, error.text));
      useList(program, kept);
      return withLocal(kept);
    }
    program.catalogues->SetLoading(false);
    plog::FatalfWithCode("datadragon", "%s: %s\n", what, error.text);
  };
  auto dataDragon = datadragon::NewDataDragonClient(program.dataDragonURL);
  auto version = dataDragon->GetMostRecentVersion();
  if (!version) return noDownload("unable to get most recent datadragon version", version.error());
  if (held && held->version() == *version) {
    tellListInUse(program, held->version(), "the newest");
    return withLocal(held);
  }
  auto list = dataDragon->GetUnformattedChampionList(*version);
  if (!list) return noDownload("unable to get champion map by key", list.error());
  auto champions = datadragon::ChampionMapOf(*list);
  if (!champions) return noDownload("unable to get champion map by key", champions.error());
  datadragon::LocalNameMap names = local ? *local : held ? held->local() : datadragon::LocalNameMap();
  auto catalogue = std::make_shared<const datadragon::Catalogue>(*version, std::move(*champions), std::move(names));
  keepList(program, *catalogue);
  tellListInUse(program, *version, "downloaded, the newest");
  useList(program, catalogue);
  return catalogue;
}

// The client's names for the champions, in the language it is set to;
// nothing when it does not give them (an older client, an error answer).
std::optional<datadragon::LocalNameMap> clientNames(lolclient::LoLClient& lolClient) {
  auto summary = lolClient.GetChampionSummary();
  if (!summary) return std::nullopt;
  datadragon::LocalNameMap local;
  for (lolclient::SummaryEntry& entry : *summary) {
    local[std::to_string(entry.Id)] = {std::move(entry.Name), std::move(entry.Description), std::move(entry.Alias)};
  }
  return local;
}

std::unique_ptr<background::Background> setupBackground(Program& program,
                                                         std::shared_ptr<background::ChampionSlot> remembered) {
  auto lolClient = connectToClient(program.finder);
  std::shared_ptr<const datadragon::Catalogue> catalogue = championList(program, clientNames(*lolClient));
  return background::NewBackground(std::move(lolClient), std::move(catalogue), program.settingsDB,
                                   std::move(remembered));
}

// Runs the watcher for ever, rebuilding it after each failure. The champion
// locked in belongs to the game, so every watcher shares one slot for it.
void runWatcher(Program& program) {
  background::RebuildPacer pacer;
  for (;;) {
    auto watcher = setupBackground(program, program.remembered);
    // The downloads of the set-up are over: what they took goes back.
    util::ReleaseFreedMemory();
    pacer.Started();
    util::Error error = watcher->Loop();
    plog::ErrorfWithBackup("background", "background loop failed: %s\n", error.text);
    watcher.reset();
    pacer.Wait();
  }
}

// Runs the console until standard input ends or cannot be read. A name that
// cannot be stored costs only a line, and a client that is gone is found
// again from within, so the console is built once.
void runConsole(Program& program) {
  std::unique_ptr<ui::UI> console = setupUI(program);
  ui::UI::LoopEnd end = console->Loop();
  switch (end.why) {
    case ui::UI::LoopEnd::Why::kInputEnded:
      plog::Infof("standard input has ended: the console has stopped, Ravo goes on until it is closed");
      return;
    case ui::UI::LoopEnd::Why::kInputUnreadable:
      plog::Infof("standard input cannot be read (%s): the console has stopped, Ravo goes on until it is closed",
                  end.error.text);
      return;
    case ui::UI::LoopEnd::Why::kQuit: {
      // An after-game save under way is let finish: it is the player's game.
      constexpr std::chrono::seconds kLongestWait{10};
      auto started = util::Now();
      while (program.remembered->Saving() && util::Since(started) < kLongestWait) {
        util::Sleep(std::chrono::milliseconds(100));
      }
      plog::Infof("Ravo ends: the player typed quit");
      util::ExitProcess(0);
    }
  }
}

// The one line that --help prints, and that a wrong argument prints before
// the program ends with status 2.
constexpr std::string_view kUsage =
    "usage: ravo [--version | --help]: keeps your League of Legends key bindings per champion; run it without "
    "arguments beside the League client";

}  // namespace
}  // namespace ravo

int main(int argc, char** argv) {
  if (argc > 1) {
    std::string_view arg = argv[1];
    if (argc == 2 && arg == "--version") {
      util::PrintLine("ravo " RAVO_VERSION);
      return 0;
    }
    if (argc == 2 && arg == "--help") {
      util::PrintLine(ravo::kUsage);
      return 0;
    }
    util::WriteStderr(std::string(ravo::kUsage) + "\n");
    return 2;
  }
  util::SetWindowTitle("Ravo");
  opsys::OpSys opSys = opsys::Current();
  auto dataDragonURL = datadragon::BaseURL();
  if (!dataDragonURL) plog::FatalfWithCode("settings", "%s", dataDragonURL.error().text);
  auto opened = settingsdb::NewSettingsDB(opSys);
  if (!opened) plog::FatalfWithCode("settings", "%s", opened.error().text);
  if (!opened->store) {
    plog::FatalfWithCode("settings", "Ravo is already running for %s (process %s); this one closes.", opened->folder,
                         opened->otherRavo.empty() ? "unknown" : opened->otherRavo);
  }
  ravo::Program program{opened->store, *dataDragonURL, discovery::ClientFinder(discovery::RealSystem(opSys))};
  // The log also goes to a file, for the player to send when something is wrong.
  if (auto log = opened->store->OwnFilePath("ravo.log")) plog::SetLogFile(*log);
  // Typed names reach their champion from the first second: with the list
  // an earlier run kept, or, on a first start, once the first download is in.
  if (auto kept = ravo::keptList(program)) {
    ravo::tellListInUse(program, kept->version(), "kept from an earlier run, until the static-data service is asked");
    ravo::useList(program, kept);
  } else {
    program.catalogues->SetLoading(true);
  }

  std::thread watcher(ravo::runWatcher, std::ref(program));
  ravo::runConsole(program);
  // Without a console the watcher goes on until the process is closed.
  watcher.join();
}
