/*
 * Checks the console from two sides. The first three tests call ParseEntry, ChooseTarget, KeysOf
 * and SetTable directly with tables of inputs; the others type lines into a whole ui::UI through
 * the Console fixture and compare what it prints. The fixture puts the settings store on a file
 * system in memory, gives a list of two champions, and lets FakeHttp objects answer in place of
 * the League client. Messages are compared word for word, so a new wording in the console has to
 * be changed here too.
 */
#include "ui/ui.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "fake_http.h"
#include "memory_fs.h"
#include "test_support.h"

namespace {

// An empty name and no name are different results: a pair of double quotes gives an entry that is
// the empty text, while a line of white space only gives nothing. The byte FF, which is not valid
// UTF-8, comes back as the replacement character U+FFFD, so an entry stays printable text. An
// apostrophe is kept, since it belongs to names such as Kai'Sa.
TEST(ParseEntry, TheWholeLineIsTheName) {
  struct Case {
    std::string line;
    std::optional<std::string> entry;
  };
  const Case cases[] = {
      {"Ahri", "Ahri"},
      {"Lee Sin", "Lee Sin"},
      {"  Miss \t Fortune \r", "Miss Fortune"},
      {"Nunu & Willump", "Nunu & Willump"},
      {"\"default\"", "default"},
      {"\"Dr.\" \"Mundo\"", "Dr. Mundo"},
      {"Kai'Sa", "Kai'Sa"},
      {"\xC3\x89lise", "\xC3\x89lise"},
      {"a\xFF", "a\xEF\xBF\xBD"},
      {"Lee\xC2\xA0\xE3\x80\x80Sin", "Lee Sin"},  // no-break space and ideographic space
      {"\"\"", ""},
      {"", std::nullopt},
      {" \t\r", std::nullopt},
      {"\xE2\x80\x83", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::ParseEntry(c.line), c.entry) << c.line;
}

TEST(ChooseTarget, ChampionsDefaultTyposAndNoListYet) {
  // Two of the champions have an Id that is more than the Name without its spaces and marks:
  // Wukong's is MonkeyKing. This lets the cases show that a match by either one ends in the Name,
  // which is what the set is stored under.
  datadragon::models::ChampionMap champions;
  champions["145"].Name = "Kai'Sa";
  champions["145"].Id = "Kaisa";
  champions["64"].Name = "Lee Sin";
  champions["64"].Id = "LeeSin";
  champions["62"].Name = "Wukong";
  champions["62"].Id = "MonkeyKing";
  datadragon::Catalogue catalogue("13.22.1", champions);
  struct Case {
    std::string entry;
    bool withList;
    std::string name;
    std::string told;
  };
  // With the list, an entry that matches gets the champion's spelling, and one that does not keeps
  // its own in `name`. The word default is known in any case of letters but is passed on as typed,
  // so DEFAULT stays DEFAULT here. The name in Korean letters gets its own message, because this
  // list holds English names only; "Kaï'Sa", one accent away from a known name, is treated as a
  // typing error instead.
  const Case cases[] = {
      {"kaisa", true, "Kai'Sa", "Stored for Kai'Sa."},
      {"MonkeyKing", true, "Wukong", "Stored for Wukong."},
      {"default", true, "default", ""},
      {"DEFAULT", true, "DEFAULT", ""},
      {"lee sinn", true, "lee sinn", "No champion is called \"lee sinn\". Did you mean Lee Sin? Nothing was stored."},
      {"Smolder", true, "Smolder", "No champion is called \"Smolder\". Nothing was stored. Type help for the commands."},
      {"카이사", true, "카이사",
       "Ravo learns the champions' names in the client's language from the League client, which it has not found "
       "yet: type \"카이사\" again once the client is open, or type the name in English. Nothing was stored."},
      {"Kaï'Sa", true, "Kaï'Sa", "No champion is called \"Kaï'Sa\". Did you mean Kai'Sa? Nothing was stored."},
      {"save kaisa", true, "save kaisa",
       "To store the client's key bindings for Kai'Sa, type Kai'Sa alone; help lists the commands. Nothing was stored."},
      {"kaisa", false, "kaisa",
       "Ravo has no champion list, so this was stored as \"kaisa\"; champion select finds it only if that is the "
       "champion's name."},
      {"Default", false, "Default", ""},
  };
  for (const Case& c : cases) {
    ui::Target target = ui::ChooseTarget(c.entry, c.withList ? &catalogue : nullptr);
    EXPECT_EQ(target.name, c.name) << c.entry;
    EXPECT_EQ(target.told, c.told) << c.entry;
    // The flag is derived from the message, so the two cannot drift apart: `store` must be false
    // exactly when the player is told that nothing was stored. The entry without a list says "this
    // was stored as", and the default says nothing; both expect true.
    EXPECT_EQ(target.store, c.told.find("Nothing was stored") == std::string::npos) << c.entry;
  }
}

TEST(SetTable, KeysAsTheGameNamesThemWithinEightyColumns) {
  struct Case {
    std::string text;  // a binding as the client writes it, escapes and all
    std::vector<std::string> keys;
  };
  // Commas separate ways to press, and brackets hold one key each. A trailing comma adds no empty
  // way, an unbound part is dropped while the other part stays, and "[]]" is the key "]", so the
  // first closing bracket after an opening one does not end an empty name.
  const Case cases[] = {
      {"[q]", {"Q"}},
      {"[Shift][q],[Button 1]", {"Shift+Q", "Button 1"}},
      {"[Alt] [Button 2], [Ctrl] [q]", {"Alt+Button 2", "Ctrl+Q"}},
      {"[Alt][q],", {"Alt+Q"}},
      {"[r],[\\u003cUnbound\\u003e]", {"R"}},
      {"[\\u003c]&[\\u003e]", {"<+>"}},
      {"[]]", {"]"}},
      {"null", {}},
      {"", {}},
      {"[<Unbound>]", {}},
  };
  for (const Case& c : cases) {
    keybindings::Binding binding;
    ASSERT_TRUE(binding.UnmarshalJSON("\"" + c.text + "\"")) << c.text;
    EXPECT_EQ(ui::KeysOf(binding), c.keys) << c.text;
  }

  keybindings::KeyBindings set;
  // Three bindings in three different rows: a short one, one far too wide for its cell, and one in
  // the last column, where an overflow would break the limit of 80.
  ASSERT_TRUE(json::DecodeWhole(
      R"({"GameEvents":{"evtCastSpell1":"[q]","evtSmartCastSpell1":"[Shift][Ctrl][Alt][Page Down],[Num Lock 7]",)"
      R"("evtSmartPlusSelfCastSpell4":"[Alt] [Button 2], [Ctrl] [r]"}})",
      set));
  std::vector<std::string> table = ui::SetTable(set);
  for (const std::string& line : table) EXPECT_LE(line.size(), 80u) << line;
  // The label takes 28 columns and each spell 13, which makes 28 + 4 * 13 = 80. Of the 13, two are
  // left as the gap to the next spell, so a cell holds 11 characters a line: "Shift+Ctrl+" just
  // fits, and "Alt+Page Down", with 13, has to break after "Alt+".
  EXPECT_EQ(table[0], "                            Q            W            E            R");
  EXPECT_EQ(table[1], "  Cast                      Q            -            -            -");
  EXPECT_EQ(table[4], "  Quick Cast                Shift+Ctrl+  -            -            -");
  // A cell too wide for its column goes on over more lines, breaking
  // between keys, never inside a key's name.
  EXPECT_EQ(table[5], "                            Alt+");
  // The slash separates two ways to press the same cast and stays at the end of the line, so the
  // next line starts with a key's name.
  EXPECT_EQ(table[6], "                            Page Down /");
  EXPECT_EQ(table[7], "                            Num Lock 7");
  std::string all;
  for (const std::string& line : table) all += line + "\n";
  EXPECT_NE(all.find("Num Lock 7"), std::string::npos) << all;
  EXPECT_EQ(all.find("Cast mode"), std::string::npos) << all;  // a set without quick-cast choices

  // Decoded into the same `set`, now with cast modes. True reads as quick cast and false as normal
  // cast; W and E, for which the set holds no mode, stay blank instead of being shown as normal
  // cast.
  ASSERT_TRUE(json::DecodeWhole(R"({"GameEvents":{"evtCastSpell1":"[q]"},"Quickbinds":{"evtCastSpell1smart":true,)"
                                R"("evtCastSpell4smart":false}})",
                                set));
  table = ui::SetTable(set);
  // The mode row comes directly under the heading, so with modes present the rows of casts start
  // one line further down than in the table above.
  EXPECT_EQ(table[1], "  Cast mode                 quick cast                             normal cast");
}

using testing_support::kSettings;
// Follows the "Stored for ..." line after a save that worked; the tests of failed saves expect it
// to be absent.
constexpr const char* kSaved = "Key bindings saved. Please enter another champion name, or \"default\".\n";
const char* const kBanner =
    "Ravo is running. Enter a champion name to save current keybindings for that champion. Enter \"default\" to "
    "save settings for all other champions.\nType help for the commands.\n";

using testing_support::Bindings;
using testing_support::Written;

// The console over clients in memory: the first client it is given, then
// one more for each time it finds the client again.
class Console {
 public:
  // An empty vector means that no client runs, neither at the start nor when the console looks for
  // one.
  explicit Console(std::vector<std::shared_ptr<testing_support::FakeHttp>> clients) : clients_(std::move(clients)) {}

  // Types the lines, then ends the input; returns what was printed.
  std::string Type(std::deque<std::string> lines) {
    // Each handle takes the client at `next` and then moves on, but stays on the last one. With
    // {old, new} the console starts on old and finds new, then new again; with one client, each
    // search finds that same client.
    auto next = clients_.begin();
    auto handle = [&] {
      auto client = std::make_shared<lolclient::LoLClient>(testing_support::FakeHttp::Share(*next),
                                                           "token", testing_support::kFakeClientURL);
      if (next + 1 != clients_.end()) ++next;
      return client;
    };
    // The vector has to be checked first, because `handle` dereferences `next`. This first handle
    // does not count in found_, which counts what the console found by itself.
    auto first = clients_.empty() ? nullptr : handle();
    // A new console for each Type, over the same store and files: what one call stored is still
    // there for the next, but a quit waiting for its confirmation is not.
    ui::UI console(
        first, db_, catalogues_,
        [&lines]() -> util::Result<util::InputLine> {
          if (lines.empty()) return util::InputLine{util::InputLine::Kind::kEnded, ""};
          std::string line = lines.front();
          lines.pop_front();
          return util::InputLine{util::InputLine::Kind::kLine, line};
        },
        [&]() -> std::shared_ptr<lolclient::LoLClient> {
          if (clients_.empty()) return nullptr;
          ++found_;
          return handle();
        },
        std::make_shared<ui::ConsoleSave>(), playing_);
    // Started before Greet, so the banner is part of what is returned and the expectations begin
    // with kBanner.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    console.Greet();
    ended_ = console.Loop().why;
    // What went to standard error is thrown away, but it still has to be fetched: that ends the
    // capture, and GoogleTest does not allow a second one to start while the first is open.
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  }
  // How the last Type ended.
  ui::UI::LoopEnd::Why ended() const { return ended_; }
  // A game in progress, of the champion `playing` returns.
  void Playing(ui::GameInProgress playing) { playing_ = std::move(playing); }

  std::string Files() const { return testing_support::WithoutOwnFolder(files_.Names(kFolder)); }
  const std::string& Folder() const { return kFolder; }
  // A missing file reads as "(none)", so a comparison can tell it from an empty file.
  std::string File(const std::string& name) const { return files_.Get(kFolder + "/" + name).value_or("(none)"); }
  // Puts a file into the settings folder, as another program would.
  void Put(const std::string& name, const std::string& content) { files_.Put(kFolder + "/" + name, content); }
  testing_support::MemoryFileSystem& files() { return files_; }
  int found() const { return found_; }

 private:
  const std::string kFolder = testing_support::kMemoryFolder;
  // Declared before db_, which is built over it; members are initialized in the order of their
  // declaration.
  testing_support::MemoryFileSystem files_;
  std::shared_ptr<settingsdb::SettingsDB> db_ = testing_support::StoreIn(files_);
  std::vector<std::shared_ptr<testing_support::FakeHttp>> clients_;
  std::shared_ptr<datadragon::CatalogueHolder> catalogues_ = [] {
    datadragon::models::ChampionMap champions;
    champions["103"].Name = "Ahri";
    champions["238"].Name = "Zed";
    auto holder = std::make_shared<datadragon::CatalogueHolder>();
    holder->Set(std::make_shared<const datadragon::Catalogue>("13.22.1", champions));
    return holder;
  }();
  int found_ = 0;
  // Empty unless a test calls Playing, so in the other tests quit ends the console at the first
  // try.
  ui::GameInProgress playing_;
  ui::UI::LoopEnd::Why ended_ = ui::UI::LoopEnd::Why::kInputEnded;
};

// A client that gives the answers in `first` one after the other, and from then on the bindings
// `standing`.
std::shared_ptr<testing_support::FakeHttp> Client(std::vector<testing_support::FakeHttp::Answer> first,
                                                  const std::string& standing) {
  auto http = std::make_shared<testing_support::FakeHttp>();
  http->Then("GET", kSettings, std::move(first));
  http->Always("GET", kSettings, {200, Bindings(standing), ""});
  return http;
}

// Three names meet three outcomes. The first read is answered with 500, the second read works but
// the write of zed.json fails, and the third name is stored. That the last Ahri works shows that
// neither failure ended the console or spoiled the client's handle.
TEST(Console, ANameThatCannotBeStoredCostsOneLineThatSaysWhy) {
  // An error answer is never stored; a write that fails costs no console.
  Console console({Client({{500, R"({"errorCode":"RPC_ERROR","httpStatus":500})", ""}}, "[client]")});
  console.files().FailOn("write", console.Folder() + "/zed.json", "No space left on device");
  EXPECT_EQ(console.Type({"Ahri", "Zed", "Ahri"}),
            std::string(kBanner) +
                "Nothing was stored for Ahri: the client's key bindings could not be read (the client answered 500). "
                "Please try again\n"
                "Nothing was stored for Zed: zed.json could not be written (no space left on device). Please try "
                "again\n" +
                "Stored for Ahri.\n" + kSaved);
  EXPECT_EQ(console.Files(), "ahri.json");
  EXPECT_EQ(console.File("ahri.json"), Written("[client]"));
  // An answer of 500 comes from a client that is running, so it must not start a search for
  // another one.
  EXPECT_EQ(console.found(), 0);
}

TEST(Console, AClientGoneIsFoundAgainAndTheNameTriedOnceMore) {
  struct Case {
    const char* what;
    testing_support::FakeHttp::Answer gone;
  };
  // Two signs of a client that is gone: it refuses the token, or nothing answers at all, which
  // FakeHttp gives as status 0 with an error text.
  const Case cases[] = {
      {"restarted on the same port with a new token", {401, R"({"errorCode":"RPC_ERROR"})", ""}},
      {"closed, and opened again on another port", {0, "", "Couldn't connect to server"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto old = std::make_shared<testing_support::FakeHttp>();
    old->Always("GET", kSettings, c.gone);
    Console console({old, Client({}, "[new]")});
    // The player sees a plain success: the failed read on the old handle and the search for the
    // new one print nothing.
    EXPECT_EQ(console.Type({"Ahri"}), std::string(kBanner) + "Stored for Ahri.\n" + kSaved);
    EXPECT_EQ(console.ended(), ui::UI::LoopEnd::Why::kInputEnded);
    EXPECT_EQ(console.File("ahri.json"), Written("[new]"));
    EXPECT_EQ(console.found(), 1);
  }

  // Found again, and gone again: the player is told, and nothing is lost
  // but that one try.
  auto gone = std::make_shared<testing_support::FakeHttp>();
  // 403 is taken as a sign of a lost client too. The search gives the same client again, the
  // second read fails as well, and the count of 1 below shows that the console stops there instead
  // of searching on.
  gone->Always("GET", kSettings, {403, "{}", ""});
  Console console({gone});
  EXPECT_EQ(console.Type({"Ahri"}),
            std::string(kBanner) +
                "Nothing was stored for Ahri: the client's key bindings could not be read (the client answered "
                "403). Please try again\n");
  EXPECT_EQ(console.found(), 1);
  EXPECT_EQ(console.Files(), "");
}

TEST(Console, EachCommandReachesItsOwnHandler) {
  // What each command answers on an empty store, as its handler alone says
  // it. A command added to the table needs its line here.
  const std::map<std::string, std::pair<std::string, std::string>> expected = {
      {"help", {"help", "A champion name alone (or \"default\") stores the client's current key bindings for it, "
                        "as in: Ahri\n"}},
      {"list", {"list", "No set is stored yet: type a champion's name to store the client's key bindings for it.\n"}},
      {"show", {"show Ahri", "Ahri has no set of its own: champion select gives it the client's bindings, made the "
                             "default.\n"}},
      {"history", {"history Ahri", "Ahri has no set of its own now.\nNo earlier version is kept.\n"}},
      {"undo", {"undo Ahri", "Ahri: no earlier version is kept.\n"}},
      {"restore", {"restore Ahri 1", "Ahri has no earlier version kept.\n"}},
      {"delete", {"delete Ahri", "Ahri has no set to remove.\n"}},
      {"log", {"log", "The log goes to this window only.\n"}},
      {"quit", {"quit", ""}},
      // Windows only; a word it does not take changes nothing.
      {"start-with-windows", {"start-with-windows maybe", "start-with-windows takes on or off, as in: "
                                                          "start-with-windows on\n"}},
  };
  // The loop runs over the commands of the build, not over the map, so a command without an
  // expectation fails, while an expectation for a command that this platform lacks is passed over.
  // Each command gets a new Console and with it an empty store.
  for (const ui::CommandInfo& command : ui::Commands()) {
    SCOPED_TRACE(command.word);
    auto found = expected.find(command.word);
    ASSERT_NE(found, expected.end()) << "no expectation for " << command.word;
    Console console({Client({}, "[client]")});
    std::string out = console.Type({found->second.first});
    // An ASSERT, since cutting off the banner's length below makes sense only if the banner is
    // there.
    ASSERT_TRUE(out.starts_with(kBanner)) << out;
    out = out.substr(std::string(kBanner).size());
    // Only the beginning is compared for help, because the list of commands after it differs
    // between platforms.
    if (command.word == "help") {
      EXPECT_TRUE(out.starts_with(found->second.second)) << out;
    } else {
      EXPECT_EQ(out, found->second.second);
    }
    EXPECT_EQ(console.ended(), command.word == "quit" ? ui::UI::LoopEnd::Why::kQuit : ui::UI::LoopEnd::Why::kInputEnded);
  }
}

TEST(Console, QuitDuringAGameAsksToBeConfirmed) {
  Console console({Client({}, "[client]")});
  console.Playing([] { return std::optional<std::string>("Yasuo"); });
  const std::string asked =
      "A game of Yasuo is in progress: closing Ravo now leaves the bindings it ends with unstored. Type quit again "
      "to close anyway.\n";
  // Another line in between asks again.
  EXPECT_EQ(console.Type({"quit", "list", "exit", "exit"}),
            std::string(kBanner) + asked +
                "No set is stored yet: type a champion's name to store the client's key bindings for it.\n" + asked);
  // Without this, running out of typed lines could pass for a quit, since both end the Loop.
  EXPECT_EQ(console.ended(), ui::UI::LoopEnd::Why::kQuit);
}

TEST(Console, WithoutAClientTheConsoleAnswersAndAsksToOpenIt) {
  // No client was found, and none runs now.
  Console console({});
  EXPECT_EQ(console.Type({"Ahri", "list"}),
            std::string(kBanner) +
                "The League client is not open, so nothing was stored for Ahri: open it, then type Ahri again.\n"
                "No set is stored yet: type a champion's name to store the client's key bindings for it.\n");
  EXPECT_EQ(console.Files(), "");
}

}  // namespace
