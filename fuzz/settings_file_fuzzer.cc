// Feeds arbitrary bytes to the settings store as a file and as a champion's
// name: the first line is the name, the rest the file. A file that reads
// gives a record that the store writes, and what it wrote reads back into a
// record that it writes again byte for byte. (The first write may differ
// from the file: "<" in a key is written as its escape.) The files are in
// memory, so that a run costs no disk and touches no folder of the machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "memory_fs.h"
#include "settingsdb/settingsdb.h"
#include "setfile/setfile.h"

namespace {

constexpr std::string_view kFolder = "/settings";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  size_t newline = text.find('\n');
  std::string_view name = text.substr(0, newline);
  std::string_view content = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
  (void)setfile::FileName(name);

  testing_support::MemoryFileSystem files;
  const std::string folder(kFolder);
  const std::string file = folder + "/ahri.json";
  files.Put(file, content);
  settingsdb::SettingsDB db(folder, files);
  auto read = db.GetKeyBindings("Ahri");
  if (!read || !*read) return 0;
  if (!db.PutKeyBindings("Ahri", **read)) __builtin_trap();
  std::optional<std::string> written = files.Get(file);
  auto again = db.GetKeyBindings("Ahri");
  if (!written || !again || !*again || !db.PutKeyBindings("Ahri", **again)) __builtin_trap();
  std::optional<std::string> rewritten = files.Get(file);
  if (!rewritten || *rewritten != *written) __builtin_trap();
  return 0;
}
