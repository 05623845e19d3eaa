// The settings store: one key-binding file per champion, plus "default", in
// the settings folder under the user's Documents folder. The file of a name
// is setfile::FileName of it ("ahri.json"), reached by the folder's absolute
// path (never through the current directory). Every file access runs under
// the store's one lock; a write replaces the file in one step, and every
// change keeps what it replaces as a version (versions.h). Before each change
// the store makes sure the folder's lock is still this Ravo's (folder.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keybindings/binding.h"
#include "settingsdb/folder.h"
#include "settingsdb/versions.h"
#include "setfile/setfile.h"
#include "util/error.h"
#include "util/file_system.h"
#include "util/told.h"

namespace settingsdb {

inline constexpr std::string_view kDefault = setfile::kDefault;

// A file of the folder as the list shows it (a set, or a file that is none).
struct ListedSet {
  std::string name;       // the file name without ".json"
  std::string changedAt;  // when it last changed
  bool whole = true;      // false: the file is not a whole set
};

// A kept version as the history shows it.
struct HistoryEntry {
  Version version;
  bool now = false;  // the set's file holds this version's content now
};

// What a name's file holds now, as the history shows it.
struct Present {
  bool exists = false;
  bool whole = false;            // a whole set
  std::optional<Stored> stored;  // when and by what it was stored, if known
};

// A name's set as the history shows it: what its file holds now, and the
// kept versions, newest first.
struct SetHistory {
  Present now;
  std::vector<HistoryEntry> versions;
};

// What the store holds under a name.
struct Held {
  bool set = false;       // a file (a set, or one that is none)
  bool versions = false;  // kept versions (an undo has something to bring back)
};

// Ravo's own files (the champion list kept between runs, the log), in the
// folder's subfolder kOwnFolder, which is never taken for a set.
class OwnFiles {
 public:
  OwnFiles(Folder& folder, std::mutex& lock) : folder_(folder), lock_(lock) {}
  // Written in one step.
  util::Result<void> Put(std::string_view name, std::string_view content);
  // Nothing when the file is not there.
  util::Result<std::optional<std::string>> Get(std::string_view name, size_t maxBytes);
  // The path of one of them, for writers of their own (the log), the
  // subfolder made when missing.
  util::Result<std::string> Path(std::string_view name);

 private:
  util::Result<std::string> path(std::string_view name);

  Folder& folder_;
  std::mutex& lock_;
};

class SettingsDB {
 public:
  // The store of an open folder.
  explicit SettingsDB(std::unique_ptr<Folder> folder);
  // The store of the folder at `path` (an absolute path) on `files`, which
  // outlives the store, holding no lock on it.
  SettingsDB(std::string path, util::FileSystem& files);

  // Stores a set under a name. A set that binds nothing is refused. What the
  // file held before is kept as a version, unless it held this very set. A
  // default file changed outside Ravo since Ravo last stored it (see
  // VersionFolder::Settle) is not written over by the first default; any
  // other change goes over a file from outside, which is kept as a version.
  // Given `onlyIfGeneration`, the set is stored only if the name's file is
  // still at that generation (see Generation): a late try never replaces a
  // set stored since.
  util::Result<void> PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                    Change made = Change::kConsole,
                                    std::optional<uint64_t> onlyIfGeneration = std::nullopt);
  // Nothing, without an error, when the store has no file for the name, the
  // file is empty, or it binds nothing (a set an earlier Ravo could store
  // from an error answer of the client).
  util::Result<std::optional<keybindings::KeyBindings>> GetKeyBindings(std::string_view champion);
  // Removes a name's set, keeping it as a version. False when there is none.
  util::Result<bool> Delete(std::string_view champion);
  // Brings back the set as it was before its last change (an undo is not
  // undone by the next: each goes one change further back, as far as the
  // kept versions go), passing over a version that is no whole set (a file
  // damaged from outside and then stored over). Returns the version brought
  // back, nothing when no version is left; fails when only versions that
  // are no whole set are left.
  util::Result<std::optional<Version>> Undo(std::string_view champion);
  // What a name's file holds now and the kept versions of its set; a change
  // from outside Ravo is recorded first, and shown as one.
  util::Result<SetHistory> History(std::string_view champion);
  // Brings back version `number` as History numbers them (1 the newest); a
  // change of its own, which keeps what it replaces.
  util::Result<Version> Restore(std::string_view champion, size_t number);
  // The stored sets, in byte order of their names.
  util::Result<std::vector<ListedSet>> List();
  // How many times this store has changed the name's file.
  uint64_t Generation(std::string_view champion);
  // What the store holds under the name: its file, kept versions of it.
  Held Holds(std::string_view champion);

  // Ravo's own files.
  OwnFiles& Own() { return own_; }

  // Makes sure, between changes, that the folder's lock is still this
  // Ravo's (see Folder::ReadyForChange).
  util::Result<void> KeepLock();
  // At start: the changes that a killed process left unfinished are ended
  // (see VersionFolder::Resolve).
  void Resolve();

  const std::string& path() const { return folder_->path(); }

 private:
  // The file of a name's set: the one setfile::FileName gives, or, when no
  // file has that name, one whose name differs from it only in letter case.
  util::Result<std::string> fileNameOf(std::string_view name);
  // Writes `content` as the file's content (or removes the file, given
  // nothing), keeping what it held as a version; `stored` says when and by
  // what the content was stored, when not now by `made`, and `broughtBack`
  // the version an undo brings back. The lock is held.
  util::Result<void> change(const std::string& fileName, const std::optional<std::string>& content, Change made,
                            std::optional<Stored> stored = std::nullopt,
                            std::optional<uint64_t> broughtBack = std::nullopt);
  // Records a change of the name's file from outside Ravo (see
  // VersionFolder::Settle). The lock is held.
  util::Result<bool> settle(VersionFolder& versions, const std::string& fileName);

  std::unique_ptr<Folder> folder_;
  std::mutex lock_;
  OwnFiles own_{*folder_, lock_};
  std::map<std::string, uint64_t> generations_;  // by file name
  util::Told told_;                               // what was said of the versions' folders
};

}  // namespace settingsdb
