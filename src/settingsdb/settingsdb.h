// The settings store: one key-binding file per champion, plus "default", in
// the settings folder under the user's Documents folder. The file of champion
// C is C in lower case followed by ".json", relative to the current directory,
// which NewSettingsDB makes the settings folder. Every file access runs under
// the store's one lock; a write replaces the file in one step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "keybindings/binding.h"
#include "opsys/opsys.h"
#include "util/error.h"

namespace settingsdb {

inline constexpr unsigned directoryPerms = 0755;
inline constexpr unsigned filePerms = 0644;
inline constexpr std::string_view kDefault = "default";

class SettingsDB {
 public:
  SettingsDB(std::string path, opsys::OpSys opSys) : path_(std::move(path)), opSys_(std::move(opSys)) {}

  // Stores a set under a name. A set that binds nothing is refused.
  util::Result<void> PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings);
  // Stores a set only if the name's file was not written by this store since
  // Writes(champion) gave `writes`: a late retry never replaces a newer set.
  util::Result<void> PutKeyBindingsIfUnchanged(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                               uint64_t writes);
  // How many times this store has written the name's file.
  uint64_t Writes(std::string_view champion);
  // Nothing, without an error, when the store has no file for the name, the
  // file is empty, or it binds nothing (a set an earlier Ravo could store
  // from an error answer of the client).
  util::Result<std::optional<keybindings::KeyBindings>> GetKeyBindings(std::string_view champion);

  util::Result<std::optional<keybindings::KeyBindings>> GetDefaultKeyBindings() { return GetKeyBindings(kDefault); }
  util::Result<void> PutDefaultKeyBindings(const keybindings::KeyBindings& keyBindings) {
    return PutKeyBindings(kDefault, keyBindings);
  }

  const std::string& path() const { return path_; }
  const opsys::OpSys& opSys() const { return opSys_; }

 private:
  util::Result<void> put(const std::string& fileName, const keybindings::KeyBindings& keyBindings);

  std::string path_;
  opsys::OpSys opSys_;
  std::mutex lock_;
  std::map<std::string, uint64_t> writes_;  // by file name
};

// The file that holds a name's set ("ahri.json"), or why the name is refused.
util::Result<std::string> FileName(std::string_view champion);

// Whether the store takes `champion` as a name: a name may not hold "/", "\"
// ":" or a NUL character, nor name a device on Windows ("con", "com1", ...).
// The error says why.
util::Result<void> CheckChampionName(std::string_view champion);

// What finding the settings folder asks of the system on Windows; tests give
// their own.
struct WindowsFolders {
  // Whether a folder stands at the path.
  std::function<bool(const std::string&)> isDirectory;
  // The user's Documents known folder.
  std::function<util::Result<std::string>()> documents;
};
WindowsFolders SystemFolders();

// The settings folder for `opSys`. On Windows it is
// "C:/Users/<USERNAME>/Documents/RavoData" whenever that Documents folder
// exists, so that files stay where they are; otherwise (a renamed account, a
// profile on another drive, no USERNAME) the user's Documents known folder
// followed by "/RavoData".
util::Result<std::string> SettingsFolder(const opsys::OpSys& opSys, const WindowsFolders& folders);

// Builds the folder path for `opSys`, creates the folder when it is missing,
// prints the path as one line on standard output and makes it the current
// directory.
util::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys);

}  // namespace settingsdb
