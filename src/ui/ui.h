// The console: the player types a champion name (or "default") and the
// client's current key bindings are stored under it; its commands list, show,
// undo, restore and delete the stored sets.
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/catalogue.h"
#include "keybindings/binding.h"
#include "lolclient/lolclient.h"
#include "settingsdb/settingsdb.h"
#include "util/clock.h"
#include "util/input.h"
#include "util/error.h"

namespace ui {

// Reads one line of standard input.
using LineReader = std::function<util::Result<util::InputLine>()>;
// Looks for the client now and gives a new handle on it; nothing while it
// does not run.
using FindClient = std::function<std::shared_ptr<lolclient::LoLClient>()>;
// The champion of a game in progress, whose bindings closing Ravo now would
// leave unstored; nothing when there is none.
using GameInProgress = std::function<std::optional<std::string>()>;

struct Target;

// The console's save under way (a name typed, the client's bindings being
// read), which closing Ravo finishes or tells as not stored. One for the
// process: the console and whatever ends Ravo share it.
class ConsoleSave {
 public:
  // A save of `name` begins; false when Ravo is closing, and nothing is to
  // be stored any more.
  bool Begin(const std::string& name);
  // Runs `write`, the save's write, unless Ravo is closing (then it fails);
  // no closing is decided while it runs.
  util::Result<void> Write(const std::function<util::Result<void>()>& write);
  // The save is over, stored or not.
  void End();

  // Closing: waits for the save under way until `deadline`, then lets no
  // save write any more. The name of a save that did not finish, if any.
  std::optional<std::string> Finish(util::ProgramTime deadline);
  // The name of the save under way, if any.
  std::optional<std::string> UnderWay();
  // Whether Ravo is closing: what a save meets then is told by the closing.
  bool Closing();

 private:
  std::mutex lock_;
  std::condition_variable ended_;
  std::optional<std::string> underWay_;
  bool closing_ = false;
};

// One command of the console, as help and --help show it.
struct CommandInfo {
  std::string word;
  std::string usage;  // "show NAME"
  std::string help;   // "one stored set, as in: show Ahri"
};
// The console's commands, in the order help lists them.
std::vector<CommandInfo> Commands();

class UI {
 public:
  // The console needs the folder from the start; the client (`lolClient`,
  // null while none was found) only for a name to store.
  UI(std::shared_ptr<lolclient::LoLClient> lolClient, std::shared_ptr<settingsdb::SettingsDB> settingsDB,
     std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine, FindClient findClient,
     std::shared_ptr<ConsoleSave> saving = std::make_shared<ConsoleSave>(), GameInProgress playing = {});

  // How a Loop ended: standard input has ended or cannot be read, which no
  // new console could change, or the player typed quit.
  struct LoopEnd {
    enum class Why { kInputEnded, kInputUnreadable, kQuit };
    Why why = Why::kInputEnded;
    util::Error error;  // why the input cannot be read; empty when it ended
  };

  // Shows the banner, and how to see the commands.
  void Greet();
  // Runs the console until standard input ends or the player quits. A name
  // that cannot be stored costs the player one line that says why; a client
  // that is gone is looked for again and the name tried once more before
  // that, and with no client running the player is asked to open it.
  // Besides names, the console takes commands (help lists them): no
  // champion is called help, list, show, history, undo, restore, delete, log,
  // quit or exit.
  LoopEnd Loop();

  // One command: its words, what it takes, its help, and what does it.
  struct Command;

 private:
  friend std::vector<CommandInfo> Commands();
  // The commands, in the order help lists them.
  static const std::vector<Command>& commandTable();
  // What a line asks, when it is a command; nothing when it is a name.
  enum class Next { kGoOn, kQuit };
  std::optional<Next> command(const std::string& entry);
  // The handlers of the commands.
  Next help();
  Next list();
  Next showLog();
  Next quit();
  void startWithWindows(const std::string& choice);
  void show(const Target& target);
  void history(const Target& target);
  void undo(const Target& target);
  void restore(const Target& target, size_t number);
  void remove(const Target& target);
  // A line that is no command: a name to store for.
  void name(const std::string& entry);

  // The champion list, waiting for the first one while it is on its way.
  std::shared_ptr<const datadragon::Catalogue> catalogue() const;
  // What a command's NAME stands for: a champion, or a name under which the
  // store holds something; nothing (and the player told so) otherwise.
  std::optional<Target> named(const std::string& typed);
  // The champion (or "default") whose set a file is, as the list spells its
  // name; nothing for a file that names no champion.
  std::optional<std::string> championOf(const std::string& fileStem, const datadragon::Catalogue* list) const;
  // The champion (or "default") whose set a file looks like a copy of.
  std::optional<std::string> copyOf(const std::string& fileStem, const datadragon::Catalogue* list) const;

  // Stores the client's current bindings under `name`, or says why not.
  void save(const Target& target);
  // A handle on the client now: the one held, or one found now; nothing
  // while it does not run.
  std::shared_ptr<lolclient::LoLClient> client();

  std::shared_ptr<lolclient::LoLClient> lolClient_;
  std::shared_ptr<settingsdb::SettingsDB> settingsDB_;
  std::shared_ptr<const datadragon::CatalogueHolder> catalogues_;
  LineReader readLine_;
  FindClient findClient_;
  std::shared_ptr<ConsoleSave> saving_;
  GameInProgress playing_;
  bool quitAsked_ = false;  // the last line was a quit that waits for its confirmation
};

// A console that reads its lines from `readLine`. `catalogues` holds the
// process's champion list, if there is one yet (downloaded, or kept by an
// earlier run): typed names are matched against it. `findClient` gives a new
// handle when the client is gone.
std::unique_ptr<UI> NewUI(std::shared_ptr<lolclient::LoLClient> lolClient,
                          std::shared_ptr<settingsdb::SettingsDB> settingsDB,
                          std::shared_ptr<const datadragon::CatalogueHolder> catalogues, LineReader readLine,
                          FindClient findClient, std::shared_ptr<ConsoleSave> saving, GameInProgress playing);

// Where the console stores what is typed: the file name it goes under, and
// the line to tell the player besides the confirmation (empty for none).
struct Target {
  std::string name;
  std::string told;
  // False for a name that no champion of the list answers to: nothing is
  // stored, and `told` says why.
  bool store = true;
};

// Tells whether turning starting with Windows on (`on`) or off worked.
void TellStartWithWindows(const util::Result<void>& set, bool on);

// "default" is the default set. With a champion list, an entry that matches
// a champion (see datadragon::Catalogue::Find) goes under that champion's
// name; for one that matches none nothing is stored, and the player is told
// so with the closest names, or, for words of which the last name a
// champion ("save kaisa"), how to store for it. Without a list, the entry as
// typed, and the player is told why.
Target ChooseTarget(const std::string& entry, const datadragon::Catalogue* catalogue);

// The name a typed line stands for: double quotes removed, white space at
// both ends dropped and each run of white space inside made one space.
// Nothing for a line of white space only.
std::optional<std::string> ParseEntry(std::string_view line);

// The keys of a binding as the game names them, each way to press it one
// text: "[Shift][q],[Button 1]" is "Shift+Q" and "Button 1"; nothing for a
// binding that binds nothing (empty, "null", "[<Unbound>]").
std::vector<std::string> KeysOf(const keybindings::Binding& binding);

// A set as `show` lays it out, within 80 columns: the seven kinds of cast as
// rows, the spells Q, W, E and R as columns, and each spell's cast mode when
// the set holds it.
std::vector<std::string> SetTable(const keybindings::KeyBindings& set);

}  // namespace ui
