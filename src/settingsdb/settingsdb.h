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
  // The kept versions of a name's set, newest first.
  util::Result<std::vector<HistoryEntry>> History(std::string_view champion);
  // What the name's file holds now (after History, which records a change
  // from outside Ravo).
  util::Result<Present> PresentSet(std::string_view champion);
  // Brings back version `number` as History numbers them (1 the newest); a
  // change of its own, which keeps what it replaces.
  util::Result<Version> Restore(std::string_view champion, size_t number);
  // The stored sets, in byte order of their names.
  util::Result<std::vector<ListedSet>> List();
  // How many times this store has changed the name's file.
  uint64_t Generation(std::string_view champion);
  // Whether the store holds anything under the name: its set, or kept
  // versions of it (a set deleted).
  bool Knows(std::string_view champion);
  // Whether versions of the name's set are kept (an undo has something to
  // bring back).
  bool HasVersions(std::string_view champion);

  // Ravo's own files (the champion list kept between runs), in the folder's
  // subfolder kOwnFolder, which is never taken for a set. Written in one
  // step; nothing when the file is not there.
  util::Result<void> PutOwnFile(std::string_view name, std::string_view content);
  util::Result<std::optional<std::string>> GetOwnFile(std::string_view name, size_t maxBytes);
  // The path of one of Ravo's own files, for writers of their own (the log),
  // the subfolder made when missing.
  util::Result<std::string> OwnFilePath(std::string_view name);

  // Makes sure, between changes, that the folder's lock is still this
  // Ravo's (see Folder::ReadyForChange).
  util::Result<void> KeepLock();
  // At start: the changes that a killed process left unfinished are ended
  // (see VersionFolder::Resolve).
  void Resolve();

  util::Result<std::optional<keybindings::KeyBindings>> GetDefaultKeyBindings() { return GetKeyBindings(kDefault); }
  util::Result<void> PutDefaultKeyBindings(const keybindings::KeyBindings& keyBindings,
                                           Change made = Change::kConsole) {
    return PutKeyBindings(kDefault, keyBindings, made);
  }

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
  std::map<std::string, uint64_t> generations_;  // by file name
  util::Told told_;                               // what was said of the versions' folders
};

}  // namespace settingsdb
