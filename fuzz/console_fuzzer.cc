// Feeds arbitrary bytes to the console as standard input, in chunks of the
// size the first byte names: the lines cut from it, the entry each line
// stands for, and the name the store would take. No line is longer than the
// limit or holds a line feed.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settingsdb/settingsdb.h"
#include "ui/ui.h"
#include "util/console.h"
#include "util/unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  size_t chunk = 1 + data[0] % 64;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  constexpr size_t kLimit = 32;
  util::LineSplitter splitter(kLimit);
  auto drain = [&] {
    while (auto line = splitter.Next()) {
      if (line->kind == util::InputLine::Kind::kEnded) return;
      if (line->kind != util::InputLine::Kind::kLine) continue;
      if (line->text.size() > kLimit || line->text.find('\n') != std::string::npos) __builtin_trap();
      if (auto entry = ui::ParseEntry(line->text)) {
        (void)settingsdb::CheckChampionName(util::unicode::Lower(*entry));
        (void)ui::ChooseTarget(*entry, nullptr);
      }
    }
  };
  for (size_t at = 0; at < text.size(); at += chunk) {
    splitter.Feed(text.substr(at, chunk));
    drain();
  }
  splitter.End();
  drain();
  return 0;
}
