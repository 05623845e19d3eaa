// Ravo keeps a set of spell-casting key bindings for each League of Legends
// champion and swaps them into the client.
//
// main makes what lives as long as the process and runs two activities side
// by side: the console on the main thread and the watcher on a second
// thread. The console is built once; the watcher is built again from scratch
// whenever its loop fails.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "background/background.h"
#include "datadragon/catalogue.h"
#include "datadragon/datadragon.h"
#include "datadragon/lists.h"
#include "discovery/discovery.h"
#include "lolclient/lolclient.h"
#include "opsys/opsys.h"
#include "plog/plog.h"
#include "settingsdb/open.h"
#include "settingsdb/settingsdb.h"
#include "ui/ui.h"
#include "util/clock.h"
#include "util/closing.h"
#include "util/input.h"
#include "util/exit.h"
#include "util/output.h"
#include "util/format.h"
#include "util/paths.h"
#include "util/platform.h"
#include "util/startup.h"
#include "util/told.h"
#include "util/tray.h"
#include "util/unicode.h"

namespace ravo {

namespace {

// How long ending Ravo may take to finish an after-game save under way.
constexpr std::chrono::seconds kEndingTime{10};
// The pauses between tries of the champion list's download while no list is
// held (a start with the computer before its network is up): the last
// repeats.
constexpr std::chrono::seconds kListRetryPauses[] = {std::chrono::seconds(5), std::chrono::seconds(15),
                                                     std::chrono::seconds(30), std::chrono::seconds(60)};

// What the two activities share, made once by main: the settings store, the
// client finder with its start lock, the champion list, standard input, and
// the games the watcher follows.
struct Program {
  std::shared_ptr<settingsdb::SettingsDB> settingsDB;
  discovery::ClientFinder finder;
  std::shared_ptr<datadragon::CatalogueHolder> catalogues;
  std::unique_ptr<datadragon::ChampionLists> lists;
  std::shared_ptr<background::Games> games;
  std::shared_ptr<util::StandardInput> input = std::make_shared<util::StandardInput>();
  // A name typed whose save is under way.
  std::shared_ptr<ui::ConsoleSave> saving = std::make_shared<ui::ConsoleSave>();
  // Whether the player was told that Ravo waits for the client to load their
  // settings: once, whichever activity waits.
  util::Told told{};
  // Ending Ravo happens once, from whichever thread asks first.
  std::once_flag ending{};
};

// Ends Ravo, once, from whichever thread asks first, the way quit does: the
// after-game saves under way are finished first, by `within` at the latest.
[[noreturn]] void end(Program& program, std::string_view why, std::chrono::milliseconds within) {
  std::call_once(program.ending, [&] {
    // From here a Ctrl-C closes Ravo at once (see closedAtOnce).
    util::NoteClosing();
    util::ProgramTime deadline = util::ProgramNow() + within;
    if (std::optional<std::string> name = program.saving->UnderWay()) {
      plog::Tell(plog::Kind::kNote,
                 util::Format("Storing the client's bindings for %s before closing... (Ctrl-C again closes Ravo at "
                              "once)",
                              *name));
    }
    program.games->Finish(deadline);
    if (std::optional<std::string> name = program.saving->Finish(deadline)) {
      plog::Tell(plog::Kind::kProblem,
                 util::Format("Nothing was stored for %s: Ravo was closed while it waited for the League client.",
                              *name));
    }
    plog::Infof("Ravo ends: %s", why);
    util::ExitProcess(0);
  });
  // Another thread is ending Ravo: this one waits for it.
  for (;;) util::Sleep(std::chrono::hours(1));
}

// A request to close: `program` is the program once it is made; before
// then Ravo ends at once, as no game can be under way.
void closeRequested(Program* program, const util::CloseRequest& request) {
  if (program == nullptr) util::ExitProcess(0);
  end(*program, request.what, request.within.value_or(kEndingTime));
}

// A second Ctrl-C while Ravo closes: it ends at once, saying what it leaves
// unstored.
[[noreturn]] void closedAtOnce(Program* program) {
  if (program != nullptr) {
    for (const std::string& champion : program->games->SavesUnderWay()) {
      plog::Tell(plog::Kind::kProblem,
                 util::Format("The key bindings %s ended this game with were not stored: Ravo was closed at once.",
                              champion));
    }
    if (std::optional<std::string> name = program->saving->UnderWay()) {
      plog::Tell(plog::Kind::kProblem, util::Format("Nothing was stored for %s: Ravo was closed at once.", *name));
    }
  }
  plog::Infof("Ravo ends at once: Ctrl-C was pressed again");
  util::ExitProcess(130);
}

lolclient::SettingsWait settingsWait(Program& program);

std::shared_ptr<lolclient::LoLClient> connectToClient(Program& program) {
  auto info = program.finder.waitForPortAndToken();
  if (!info) plog::FatalfWithCode("discovery", "error getting port and auth token: %s\n", info.error().text);
  return lolclient::NewLoLClient(info->authToken, lolclient::kClientURL, info->port, settingsWait(program));
}

lolclient::SettingsWait settingsWait(Program& program) {
  lolclient::SettingsWait wait;
  wait.slow = [&program] {
    if (program.told.First("settings")) {
      plog::Tell(plog::Kind::kNote, "Waiting for the League client to load your settings...");
    }
  };
  wait.loaded = [&program] {
    program.told.Clear("settings");
    program.told.Clear("ready answer");
  };
  wait.odd = [&program](const std::string& answer) {
    if (program.told.First("ready answer")) {
      plog::Infof("the League client answered whether it has loaded your settings with %s: Ravo waits as for "
                  "\"not yet\"",
                  answer);
    }
  };
  return wait;
}

// The lines the player typed in the window of the notification area, for
// the console to read in turn.
class TypedLines {
 public:
  void Push(std::string line) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      lines_.push_back(std::move(line));
    }
    typed_.notify_one();
  }
  util::Result<util::InputLine> Read() {
    std::unique_lock<std::mutex> guard(lock_);
    typed_.wait(guard, [this] { return !lines_.empty(); });
    util::InputLine line{util::InputLine::Kind::kLine, std::move(lines_.front())};
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex lock_;
  std::condition_variable typed_;
  std::deque<std::string> lines_;
};

// The console holds the folder from the start; it asks for the client only
// to store a name, and then looks for it at once rather than wait.
std::unique_ptr<ui::UI> setupUI(Program& program, ui::LineReader readLine) {
  auto lookNow = [&program]() -> std::shared_ptr<lolclient::LoLClient> {
    auto info = program.finder.LookNow();
    if (!info || !*info) return nullptr;
    return lolclient::NewLoLClient((*info)->authToken, lolclient::kClientURL, (*info)->port, settingsWait(program));
  };
  return ui::NewUI(nullptr, program.settingsDB, program.catalogues, std::move(readLine), lookNow, program.saving,
                   [games = program.games] { return games->GameUnderWay(); });
}

// The client's names for the champions, in the language it is set to;
// nothing when it does not give them (an older client, an error answer).
std::optional<datadragon::LocalNameMap> clientNames(lolclient::LoLClient& lolClient) {
  auto summary = lolClient.GetChampionSummary();
  if (!summary) return std::nullopt;
  datadragon::LocalNameMap local;
  for (lolclient::SummaryEntry& entry : *summary) local[std::to_string(entry.Id)] = std::move(entry);
  return local;
}

// The champion list, downloaded (given the client's names, `local`), or
// the one held. While there is none the download is tried again, and the
// player told once what works meanwhile, and once more when it is in.
std::shared_ptr<const datadragon::Catalogue> championList(Program& program,
                                                          const std::optional<datadragon::LocalNameMap>& local) {
  for (size_t tries = 0;; ++tries) {
    auto list = program.lists->Refresh(local);
    if (list) {
      if (program.told.Clear("no list")) {
        plog::Tell(plog::Kind::kDone, "The champion list is in: names are checked, and champion select gets its "
                                      "sets.");
      }
      return *list;
    }
    std::chrono::seconds pause = kListRetryPauses[std::min(tries, std::size(kListRetryPauses) - 1)];
    if (program.told.First("no list")) {
      plog::Tell(plog::Kind::kProblem,
                 util::Format("The champion list could not be downloaded (%s), so Ravo cannot check the names you "
                              "type or give champion select its sets yet; it tries again, every minute at most. "
                              "Meanwhile list, show, history, undo, restore and delete work.",
                              plog::Why(list.error())),
                 list.error());
    } else {
      plog::Infof("%s (trying again in %s s)", list.error().text, std::to_string(pause.count()));
    }
    util::Sleep(pause);
  }
}

// The list at start: the static-data service needs no client, so names are
// checked from the first moments.
void fetchList(Program& program) {
  championList(program, std::nullopt);
  // The download is over: what it took goes back.
  util::ReleaseFreedMemory();
}

std::unique_ptr<background::Background> setupBackground(Program& program) {
  auto lolClient = connectToClient(program);
  auto catalogue = championList(program, clientNames(*lolClient));
  return background::NewBackground(std::move(lolClient), std::move(catalogue), program.settingsDB, program.games,
                                   [&program](const std::string& key) { return program.lists->Lacking(key); });
}

// Runs the watcher for ever, building it again after each failure.
void runWatcher(Program& program) {
  background::RebuildPacer pacer;
  for (;;) {
    auto watcher = setupBackground(program);
    // The downloads of the set-up are over: what they took goes back.
    util::ReleaseFreedMemory();
    pacer.Started();
    util::Error error = watcher->Loop();
    plog::ErrorfWithBackup("background", "background loop failed: %s\n", error.text);
    watcher.reset();
    pacer.Wait();
  }
}

// Runs the console until standard input ends or cannot be read, or the
// player quits. A name that cannot be stored costs only a line, and a client
// that is gone is looked for again from within, so the console is built once.
void runConsole(Program& program, ui::UI& console) {
  ui::UI::LoopEnd end = console.Loop();
  switch (end.why) {
    case ui::UI::LoopEnd::Why::kInputEnded:
      // Ctrl-D (Ctrl-Z on Windows) at a terminal is the player's way to end
      // what runs in it; without a terminal (started in the background, under
      // nohup) the switching goes on.
      if (util::StandardInputIsTerminal()) ravo::end(program, "standard input ended at the terminal", kEndingTime);
      plog::Infof("standard input has ended: the console has stopped, Ravo goes on until it is closed");
      return;
    case ui::UI::LoopEnd::Why::kInputUnreadable:
      plog::Infof("standard input cannot be read (%s): the console has stopped, Ravo goes on until it is closed",
                  end.error.text);
      return;
    case ui::UI::LoopEnd::Why::kQuit:
      ravo::end(program, "the player typed quit", kEndingTime);
  }
}

// Writes a text of several lines, each through `print`.
void printLines(std::string_view text, void (*print)(std::string_view)) {
  while (!text.empty()) {
    size_t end = text.find('\n');
    print(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// What --help prints. Each line fits 80 columns.
std::string usage() {
  auto folder = settingsdb::SettingsFolder(opsys::Current(), settingsdb::SystemFolders());
  std::string text =
      "Ravo keeps your League of Legends spell key bindings, and each spell's\n"
      "quick-cast choice, for each champion: in champion select it gives the client\n"
      "the set of the champion you lock in, and after a game it keeps the bindings\n"
      "you ended it with. Run it beside the League client, before or after it starts.\n"
      "\n"
      "usage: ravo [--help | -h | --version]\n"
      "  --help, -h        this text\n"
      "  --version         Ravo's version\n";
  if (util::tray::Available()) {
    text +=
        "  --tray            Ravo in the notification area, without a console window\n"
        "  --start-with-windows on|off\n"
        "                    whether Ravo starts with Windows, with --tray\n";
  }
  text +=
      "\n"
      "At its console:\n"
      "  NAME              stores the client's key bindings for the champion NAME\n"
      "                    (default: for every champion without a set of its own)\n";
  for (const ui::CommandInfo& command : ui::Commands()) {
    std::string usage = command.usage;
    usage.resize(std::max<size_t>(usage.size() + 2, 18), ' ');
    for (const std::string& line : util::WrapLine("  " + usage + command.help)) text += line + "\n";
  }
  text += "Ctrl-C and closing the window end Ravo as quit does.\n\n";
  std::string kept = util::Format(
      "The sets are kept in %s, one file per champion. RAVO_DATA_DRAGON_URL, when set, is the static-data service "
      "to use instead of %s (a mirror): an https URL ending in \"/\".",
      folder ? util::ShownPath(*folder) : std::string("the folder RavoData in your Documents folder"),
      datadragon::dataDragonBaseURL);
  for (const std::string& line : util::WrapLine(kept)) text += line + "\n";
  return text;
}

// Answers the command line's arguments (there are some): --version and
// --help print and end; anything else is refused in one line.
int answerArguments(int argc, char** argv) {
  std::string_view arg = argv[1];
  if (argc == 2 && arg == "--version") {
    util::PrintLine("ravo " RAVO_VERSION);
    return 0;
  }
  if (argc == 2 && (arg == "--help" || arg == "-h")) {
    printLines(usage(), util::PrintLine);
    return 0;
  }
  if (argc == 3 && arg == "--start-with-windows" && util::startup::Available() &&
      (std::string_view(argv[2]) == "on" || std::string_view(argv[2]) == "off")) {
    bool on = std::string_view(argv[2]) == "on";
    auto set = util::startup::Set(on);
    ui::TellStartWithWindows(set, on);
    return set ? 0 : 1;
  }
  std::string_view unknown = arg == "--help" || arg == "-h" || arg == "--version" ? argv[2] : arg;
  util::WriteStderr(util::unicode::EscapeControls(util::Format("unknown argument %s: ravo --help says what it takes",
                                                               util::unicode::Shorten(unknown))) +
                    "\n");
  return 2;
}

// Ends Ravo for `why`: at the console a fatal line; in the notification
// area a notification, shown for a while before Ravo ends.
[[noreturn]] void fatal(bool tray, std::string_view why) {
  if (!tray) {
    plog::WriteFatal(why);
    plog::ExitFatal();
  }
  plog::Write(why);
  std::thread icon([] { (void)util::tray::Run({}); });
  util::tray::Notify(why);
  util::Sleep(std::chrono::seconds(10));
  util::ExitProcess(1);
}

// Opens the store in the settings folder, or ends Ravo saying why not.
std::shared_ptr<settingsdb::SettingsDB> openStore(const opsys::OpSys& opSys, bool tray) {
  // Another Ravo that takes the folder's lock later (its lock file was
  // removed) makes this one stop writing at once.
  auto opened = settingsdb::NewSettingsDB(opSys, [](const std::string& why) {
    plog::Tell(plog::Kind::kProblem, why);
    plog::ExitFatal();
  });
  if (!opened) fatal(tray, opened.error().text);
  if (!opened->store) {
    fatal(tray, util::Format("Ravo is already running for %s (process %s); this one closes.",
                             util::ShownPath(opened->folder),
                             opened->otherRavo.empty() ? "unknown" : opened->otherRavo));
  }
  return opened->store;
}

// How the notification area shows the player's messages: each in the
// window, where Ravo stands in the icon's tooltip, and a notification for
// what needs the player.
void trayFace(const plog::Message& message) {
  util::tray::AddLine(message.words);
  if (!message.status.empty()) util::tray::SetTooltip("Ravo: " + message.status);
  if (message.kind == plog::Kind::kNeedsPlayer || message.kind == plog::Kind::kProblem) {
    util::tray::Notify(message.words);
    plog::Infof("notified: %s", message.words);
  }
}

// Runs the icon and the window in the notification area on this thread, for
// the life of the process; the console reads what is typed in the window.
void runTray(Program& program, TypedLines& typed) {
  // A Ravo started from another copy while it starts with Windows: the Run
  // value names this one from now on.
  if (auto followed = util::startup::Follow(); !followed) {
    plog::Infof("unable to make the Run value name this Ravo: %s", followed.error().text);
  }
  util::tray::SetTooltip("Ravo");
  util::tray::Handlers handlers;
  handlers.typed = [&typed](std::string line) {
    util::tray::AddLine("> " + line);
    typed.Push(std::move(line));
  };
  // As quit typed: during a game it asks first, in the window.
  handlers.quit = [&typed] {
    util::tray::OpenWindow();
    util::tray::AddLine("> quit");
    typed.Push("quit");
  };
  handlers.sessionEnds = [&program](std::chrono::milliseconds within) {
    end(program, "Windows ends the session", within);
  };
  handlers.startsWithWindows = [] { return util::startup::On().value_or(false); };
  handlers.setStartWithWindows = [](bool on) { ui::TellStartWithWindows(util::startup::Set(on), on); };
  auto folder = settingsdb::SettingsFolder(opsys::Current(), settingsdb::SystemFolders());
  handlers.setsFolder = folder ? *folder : std::string();
  if (auto ran = util::tray::Run(std::move(handlers)); !ran) fatal(true, ran.error().text);
}

}  // namespace
}  // namespace ravo

int main(int argc, char** argv) {
  util::ReturnLargeBlocksAtOnce();
  // "--tray": Ravo lives in the notification area, without a console window.
  const bool tray = argc == 2 && std::string_view(argv[1]) == "--tray" && util::tray::Available();
  if (argc > 1 && !tray) return ravo::answerArguments(argc, argv);
  if (tray) util::tray::LeaveConsole();
  // A Ravo in the notification area brings up its window instead of a
  // second Ravo starting.
  if (util::tray::BringUpRunning()) return 0;
  // In the player's window log lines would crowd out the sentences meant
  // for the player: there they go to the log file only.
  plog::ShowLogLines(!tray && !util::StandardErrorIsTerminal());
  if (tray) plog::SetFace(ravo::trayFace);
  util::SetWindowTitle("Ravo");
  // Closing the window, Ctrl-C and the like end Ravo as quit does. This comes
  // before any thread starts, so that every thread leaves them to one; and no
  // thread that talks to the client or the store ever waits on a window.
  // The program, once it is made (main's own, which lives as long as the
  // process).
  std::atomic<ravo::Program*> running{nullptr};
  util::OnCloseRequest([&running](const util::CloseRequest& request) { ravo::closeRequested(running.load(), request); },
                       [&running] { ravo::closedAtOnce(running.load()); });
  util::StartStreamWriters();
  opsys::OpSys opSys = opsys::Current();
  auto dataDragonURL = datadragon::BaseURL();
  if (!dataDragonURL) ravo::fatal(tray, dataDragonURL.error().text);
  std::shared_ptr<settingsdb::SettingsDB> store = ravo::openStore(opSys, tray);
  // The log also goes to a file, for the player to send when something is wrong.
  if (auto log = store->Own().Path("ravo.log")) plog::SetLogFile(*log);

  auto catalogues = std::make_shared<datadragon::CatalogueHolder>();
  datadragon::ChampionLists::Seams seams{
      [url = *dataDragonURL] { return datadragon::NewDataDragonClient(url); },
      [store] { return store->Own().Get(datadragon::kKeptList, datadragon::kMaxListBytes); },
      [store](const std::string& text) { return store->Own().Put(datadragon::kKeptList, text); },
      [](const std::string& line) { plog::Infof("%s", line); }};
  ravo::Program program{store, discovery::ClientFinder(discovery::RealSystem(opSys)), catalogues,
                        std::make_unique<datadragon::ChampionLists>(catalogues, std::move(seams)),
                        std::make_shared<background::Games>(store)};
  // Typed names reach their champion from the first second: with the list
  // an earlier run kept, or, on a first start, once the first download is in.
  program.lists->Start();
  running = &program;

  // The console answers from the first second; the watcher waits for the
  // client.
  auto typed = std::make_shared<ravo::TypedLines>();
  std::unique_ptr<ui::UI> console =
      tray ? ravo::setupUI(program, [typed] { return typed->Read(); })
           : ravo::setupUI(program, [input = program.input] { return input->ReadLine(); });
  console->Greet();
  std::thread fetcher(ravo::fetchList, std::ref(program));
  std::thread watcher(ravo::runWatcher, std::ref(program));
  if (tray) {
    std::thread reader(ravo::runConsole, std::ref(program), std::ref(*console));
    ravo::runTray(program, *typed);
    reader.join();
  } else {
    ravo::runConsole(program, *console);
  }
  // Without a console the watcher goes on until the process is closed.
  fetcher.join();
  watcher.join();
}
