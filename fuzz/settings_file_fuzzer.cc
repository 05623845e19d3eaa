// Feeds arbitrary bytes to the settings store as a file on disk and as a
// champion's name: the first line is the name, the rest the file. A file
// that reads gives a record that the store writes, and what it wrote reads
// back into a record that it writes again byte for byte. (The first write
// may differ from the file: "<" in a key is written as its escape.)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "settingsdb/settingsdb.h"
#include "util/fs.h"

namespace {

// The store works in its folder, the current one: a temporary folder here,
// in memory where the machine has /dev/shm, since every write reaches the
// disk before it counts.
settingsdb::SettingsDB& Store() {
  static settingsdb::SettingsDB* db = [] {
    char folder[] = "/dev/shm/ravo-fuzz-settings-XXXXXX";
    char fallback[] = "/tmp/ravo-fuzz-settings-XXXXXX";
    char* made = mkdtemp(folder);
    if (made == nullptr) made = mkdtemp(fallback);
    if (made == nullptr || !util::ChangeDir(made)) __builtin_trap();
    return new settingsdb::SettingsDB(made);
  }();
  return *db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t newline = text.find('\n');
  std::string_view name = text.substr(0, newline);
  std::string_view content = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  settingsdb::SettingsDB& db = Store();
  (void)settingsdb::CheckChampionName(name);

  if (!util::WriteFileAtomic("ahri.json", content, settingsdb::filePerms)) __builtin_trap();
  auto read = db.GetKeyBindings("Ahri");
  if (!read || !*read) return 0;
  if (!db.PutKeyBindings("Ahri", **read)) __builtin_trap();
  auto written = util::ReadFile("ahri.json");
  auto again = db.GetKeyBindings("Ahri");
  if (!written || !again || !*again || !db.PutKeyBindings("Ahri", **again)) __builtin_trap();
  auto rewritten = util::ReadFile("ahri.json");
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
