// Feeds arbitrary bytes to the settings store as a file on disk and as a
// champion's name: the first line is the name, the rest the file. A file
// that reads gives a record that writes back and reads back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "json/json.h"
#include "settingsdb/settingsdb.h"
#include "util/fs.h"

namespace {

// The store works in its folder, the current one: a temporary folder here.
settingsdb::SettingsDB& Store() {
  static settingsdb::SettingsDB* db = [] {
    char folder[] = "/tmp/ravo-fuzz-settings-XXXXXX";
    if (mkdtemp(folder) == nullptr || !util::ChangeDir(folder)) __builtin_trap();
    return new settingsdb::SettingsDB(folder, opsys::Current());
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
  auto again = db.GetKeyBindings("Ahri");
  if (!again || !*again || !(**again == **read)) __builtin_trap();
  return 0;
}
