// Feeds arbitrary bytes to the console as standard input, in chunks of the
// size the first byte names, and runs the console's own loop over them: the
// lines cut from the input go to UI::Loop, which stores the client's
// bindings under names, lists, shows, undoes and deletes sets. The client
// and the files are in memory. No line is longer than the limit or holds a
// line feed, the loop ends, and every file it leaves in the settings folder
// is a whole set under a name the store takes.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>

#include "datadragon/catalogue.h"
#include "fake_http.h"
#include "lolclient/lolclient.h"
#include "memory_fs.h"
#include "settingsdb/settingsdb.h"
#include "setfile/setfile.h"
#include "ui/ui.h"
#include "util/input.h"

namespace {

constexpr size_t kLimit = 32;
constexpr std::string_view kFolder = "/settings";

std::shared_ptr<const datadragon::CatalogueHolder> Champions() {
  static const std::shared_ptr<const datadragon::CatalogueHolder> holder = [] {
    datadragon::models::ChampionMap champions;
    for (const auto& [key, id, name] : {std::tuple{"103", "Ahri", "Ahri"}, std::tuple{"145", "Kaisa", "Kai'Sa"},
                                        std::tuple{"62", "MonkeyKing", "Wukong"}, std::tuple{"64", "LeeSin", "Lee Sin"}}) {
      champions[key].Id = id;
      champions[key].Name = name;
    }
    auto made = std::make_shared<datadragon::CatalogueHolder>();
    made->Set(std::make_shared<const datadragon::Catalogue>("13.22.1", champions));
    return made;
  }();
  return holder;
}

// The lines the console reads: those that `text`, cut in chunks of `chunk`
// bytes, gives.
std::deque<util::InputLine> Lines(std::string_view text, size_t chunk) {
  util::LineSplitter splitter(kLimit);
  std::deque<util::InputLine> lines;
  auto drain = [&] {
    while (auto line = splitter.Next()) {
      if (line->kind == util::InputLine::Kind::kLine &&
          (line->text.size() > kLimit || line->text.find('\n') != std::string::npos)) {
        __builtin_trap();
      }
      lines.push_back(*line);
      if (line->kind == util::InputLine::Kind::kEnded) return;
    }
  };
  for (size_t at = 0; at < text.size(); at += chunk) {
    splitter.Feed(text.substr(at, chunk));
    drain();
  }
  splitter.End();
  drain();
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::deque<util::InputLine> lines =
      Lines(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), 1 + data[0] % 64);

  auto http = std::make_shared<testing_support::FakeHttp>();
  http->Always("GET", testing_support::kSettings,
               {200, R"({"GameEvents":{"evtCastSpell1":"[q]","evtCastSpell2":"[w]"}})", ""});
  auto client = [&] {
    return std::make_shared<lolclient::LoLClient>(testing_support::FakeHttp::Share(http), "token",
                                                  testing_support::kFakeClientURL);
  };
  testing_support::MemoryFileSystem files;
  const std::string folder(kFolder);
  if (!files.MakeDirs(folder, settingsdb::directoryPerms)) __builtin_trap();
  auto store = std::make_shared<settingsdb::SettingsDB>(folder, files);
  ui::UI console(client(), store, Champions(),
                 [&lines]() -> util::Result<util::InputLine> {
                   if (lines.empty()) return util::InputLine{util::InputLine::Kind::kEnded, ""};
                   util::InputLine line = std::move(lines.front());
                   lines.pop_front();
                   return line;
                 },
                 client);
  ui::UI::LoopEnd end = console.Loop();
  if (end.why == ui::UI::LoopEnd::Why::kInputUnreadable) __builtin_trap();

  auto names = files.ListDir(folder);
  if (!names) __builtin_trap();
  for (const std::string& name : *names) {
    if (!name.ends_with(".json")) continue;
    std::string stem = name.substr(0, name.size() - 5);
    if (setfile::FileName(stem).value_or("") != name) __builtin_trap();
    auto set = store->GetKeyBindings(stem);
    if (!set || !*set) __builtin_trap();
  }
  return 0;
}
