// The settings store: one key-binding file per champion, plus "default", in
// the settings folder under the user's Documents folder. The file of champion
// C is C in lower case followed by ".json" in that folder, reached by the
// folder's absolute path (never through the current directory). Every file
// access runs under the store's one lock; a write replaces the file in one
// step, and makes the folder again when something removed it. One Ravo works
// on a folder at a time: the store holds the folder's lock file for the life
// of the process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "keybindings/binding.h"
#include "opsys/opsys.h"
#include "util/error.h"
#include "util/fs.h"

namespace settingsdb {

inline constexpr unsigned directoryPerms = 0755;
inline constexpr unsigned filePerms = 0644;
inline constexpr std::string_view kDefault = "default";

// What made a change of a set, as the player reads it.
enum class Change { kConsole, kAfterGame, kFirstDefault, kUndo, kDelete };
std::string_view ChangeText(Change change);

// The most versions kept of one set; the oldest goes first.
inline constexpr size_t kMaxVersions = 20;

// A kept version: what a set's file held before a change.
struct Version {
  std::string storedAt;    // when that content was stored, "2026-12-15 14:03" (or when its file was last written)
  std::string storedBy;    // what stored it ("stored after a game", ...; "stored by an earlier Ravo")
  std::string replacedAt;  // when the change came
  std::string replacedBy;  // what the change was
  bool existed = true;     // false: there was no set before the change
  std::string content;     // the file's bytes
};

// One stored set, for a listing.
struct StoredSet {
  std::string name;       // the file name without ".json"
  std::string changedAt;  // when it last changed
  bool whole = true;      // false: the file is not a whole set
};

class SettingsDB {
 public:
  // `path` is the folder's absolute path, `files` what reaches it (and
  // outlives the store); `folderLock`, the lock the store holds on the
  // folder, if any.
  explicit SettingsDB(std::string path, util::FileSystem& files = util::Disk(),
                      std::optional<util::FileLock> folderLock = std::nullopt)
      : path_(std::move(path)), files_(files), folderLock_(std::move(folderLock)) {}

  // Stores a set under a name. A set that binds nothing is refused. What the
  // file held before is kept as a version (see Undo), unless it held this
  // very set.
  util::Result<void> PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                    Change made = Change::kConsole);
  // Stores a set only if the name's file was not written by this store since
  // Writes(champion) gave `writes`: a late retry never replaces a newer set.
  util::Result<void> PutKeyBindingsIfUnchanged(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                               uint64_t writes, Change made = Change::kAfterGame);
  // Removes a name's set, keeping it as a version. False when there is none.
  util::Result<bool> Delete(std::string_view champion);
  // Brings back the set as it was before its last change (an undo is not
  // undone by the next: each goes one change further back, as far as the
  // kept versions go). Returns the version brought back, nothing when no
  // version is left.
  util::Result<std::optional<Version>> Undo(std::string_view champion);
  // The kept versions of a name's set, newest first. A version file that
  // cannot be read is left out.
  util::Result<std::vector<Version>> History(std::string_view champion);
  // The stored sets, in byte order of their names.
  util::Result<std::vector<StoredSet>> List();
  // Ravo's own files (the champion list kept between runs), in the folder's
  // subfolder kOwnFolder, which is never taken for a set. Written in one
  // step; nothing when the file is not there.
  util::Result<void> PutOwnFile(std::string_view name, std::string_view content);
  // The path of one of Ravo's own files, for writers of their own (the log),
  // the subfolder made when missing.
  util::Result<std::string> OwnFilePath(std::string_view name);
  util::Result<std::optional<std::string>> GetOwnFile(std::string_view name);

  // How many times this store has written the name's file.
  uint64_t Writes(std::string_view champion);
  // Nothing, without an error, when the store has no file for the name, the
  // file is empty, or it binds nothing (a set an earlier Ravo could store
  // from an error answer of the client).
  util::Result<std::optional<keybindings::KeyBindings>> GetKeyBindings(std::string_view champion);

  util::Result<std::optional<keybindings::KeyBindings>> GetDefaultKeyBindings() { return GetKeyBindings(kDefault); }
  util::Result<void> PutDefaultKeyBindings(const keybindings::KeyBindings& keyBindings,
                                           Change made = Change::kConsole) {
    return PutKeyBindings(kDefault, keyBindings, made);
  }

  const std::string& path() const { return path_; }

 private:
  util::Result<void> put(const std::string& fileName, const keybindings::KeyBindings& keyBindings, Change made);
  // Writes `content` as the file's content (or removes the file, given
  // nothing), keeping what it held as a version. The lock is held.
  util::Result<void> change(const std::string& fileName, const std::optional<std::string>& content, Change made,
                            std::optional<std::pair<std::string, std::string>> stored = std::nullopt);
  // The folder of a set's versions, and its version files, oldest first.
  std::string versionsOf(const std::string& fileName) const;
  std::vector<std::string> versionFiles(const std::string& fileName) const;
  // The path of a file of the folder.
  std::string pathOf(const std::string& fileName) const { return path_ + "/" + fileName; }

  std::string path_;
  util::FileSystem& files_;
  std::optional<util::FileLock> folderLock_;
  std::mutex lock_;
  std::map<std::string, uint64_t> writes_;  // by file name
};

// The file that holds a name's set ("ahri.json"), or why the name is refused.
util::Result<std::string> FileName(std::string_view champion);

// Whether `champion` names the default set, in any letter case.
bool IsDefault(std::string_view champion);

// Whether the store takes `champion` as a name: its file name must be one on
// every platform (see util::PortableNameProblem). The error says why.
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

// The subfolder of the settings folder that holds Ravo's own files.
inline constexpr std::string_view kOwnFolder = "ravo";

// The file in the settings folder whose lock one Ravo holds.
inline constexpr std::string_view kLockFile = "ravo.lock";

// What NewSettingsDB met: the store, or the process id of another Ravo that
// holds the folder's lock.
struct Opened {
  std::shared_ptr<SettingsDB> store;
  std::string folder;
  std::string otherRavo;  // its process id, when the store is null
};

// Builds the folder path for `opSys`, creates the folder when it is missing,
// takes the folder's lock (or finds that another Ravo holds it, and then
// touches nothing more), prints the path as one line on standard output,
// makes it the current directory and removes what writes cut short left.
util::Result<Opened> NewSettingsDB(const opsys::OpSys& opSys);

}  // namespace settingsdb
