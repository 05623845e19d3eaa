// The kept versions of one set's file, so that nothing Ravo does to a set is
// final. They lie in Ravo's own folder ravo/versions/<file name>/: one
// numbered file per version ("0000000007.json": what the set's file held
// before a change, when and by what that content had been stored, and when
// and by what it was replaced), and current.json (when and by what the
// present content was stored).
//
// A change keeps its version as pending first ("0000000007.pending.json",
// which also holds the new content), changes the set's file, and only then
// makes the version a kept one: a process killed midway leaves a pending
// version, which the next start keeps when the set's file holds the new
// content and drops when it does not, so that the history lists only
// changes that happened. Until then, a pending version whose change happened
// is listed as kept: a version once written is never lost to a step after it.
//
// Each version also says what its change left in the set's file, so the
// folder knows what Ravo last stored there. A set's file that holds anything
// else was changed outside Ravo (damaged, replaced or removed by another
// program): Settle records that as a change of its own, so that the history
// shows it and an undo brings back the set Ravo last stored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "settingsdb/folder.h"
#include "util/error.h"
#include "util/told.h"

namespace settingsdb {

// What made a change of a set, as the player reads it.
enum class Change { kConsole, kAfterGame, kFirstDefault, kUndo, kRestore, kDelete, kOutside };
std::string_view ChangeText(Change change);

// The most versions kept of one set; the oldest goes first.
inline constexpr size_t kMaxVersions = 20;
// The largest set file that is read; a larger one is damaged.
inline constexpr size_t kMaxSetFile = 64 * 1024;
// The largest version file that is read; a larger one is not Ravo's.
inline constexpr size_t kMaxVersionFile = 1024 * 1024;

// A kept version: what a set's file held before a change.
struct Version {
  uint64_t number = 0;     // of its file
  std::string storedAt;    // when that content was stored, "2026-12-15 14:03" (or when its file was last written)
  std::string storedBy;    // what stored it ("stored after a game", ...; "not stored by this Ravo ...")
  std::string replacedAt;  // when the change came
  std::string replacedBy;  // what the change was
  bool existed = true;     // false: there was no set before the change
  std::string content;     // the file's bytes
  std::string damaged;     // why the content is not a whole set (empty when it is one, or there was none)
};

// When and by what a content was stored.
struct Stored {
  std::string at;
  std::string by;
};

// What a set's file holds: nothing, or a content. A file past the bound of a
// set has no content here, and `damaged` says so.
struct FileState {
  bool exists = false;
  std::string content;
  std::string damaged;
  bool operator==(const FileState&) const = default;
};

// A version as its file holds it (versions.cc).
struct VersionRecord;

class VersionFolder {
 public:
  // The versions of the set file `setFile` ("ahri.json") of `folder`; what
  // is not Ravo's in their folder is said once through `told`.
  VersionFolder(Folder& folder, std::string setFile, util::Told& told);

  // The kept versions, oldest first. A version file that is not Ravo's (a
  // name it never gives, a content that is no version) is left out.
  std::vector<Version> List();
  // When and by what the present content was stored, if the folder says.
  std::optional<Stored> Current();
  // What Ravo's last change left in the set's file; nothing when no version
  // says (a set no Ravo of today has changed).
  std::optional<FileState> LastStored();
  // When the set's file holds `now`, and that is not what Ravo's last change
  // left there, records the change from outside as a version of its own
  // (when it came: the file's time) and as the present content's record.
  // True when it recorded one.
  util::Result<bool> Settle(const FileState& now);

  // A change begins: what the set file holds now (`old`, nothing when there
  // is none; `oldDamaged` why it is not kept whole) is kept as a pending
  // version, with the new content (nothing for a removal) and when and by
  // what it is stored. Returns the pending version's number.
  util::Result<uint64_t> Begin(const std::optional<std::string>& old, const std::string& oldDamaged,
                               const std::optional<std::string>& content, Change made, const Stored& now);
  // The set file was changed: the pending version is kept, the record of the
  // present content written, `bringBack` (the version an undo brought back,
  // if any) removed, and the oldest versions past kMaxVersions removed. What
  // fails here is logged: the pending version stands for the kept one.
  void Commit(uint64_t pending, std::optional<uint64_t> broughtBack);
  // The set file could not be changed: the pending version goes.
  void Abandon(uint64_t pending);
  // At start: each pending version a killed process left is kept when the
  // set file holds its new content, and dropped when it does not.
  void Resolve();

  const std::string& path() const { return path_; }

 private:
  // Ravo's own versions, oldest first: the kept ones, and (with
  // `pendingThatHappened`) the pending ones whose change the set's file
  // shows. What is not Ravo's is left out (said once).
  std::vector<std::pair<uint64_t, VersionRecord>> records(bool pendingThatHappened);
  // What the set's file holds now.
  util::Result<FileState> fileState();
  // The number the next version gets: past every number Ravo gave, on a
  // name nothing stands on.
  uint64_t nextNumber();
  // Says once that `name` in the versions' folder is not Ravo's.
  void passOver(const std::string& name, const std::string& why);

  Folder& folder_;
  std::string setFile_;
  std::string path_;  // the versions' folder
  util::Told& told_;
};

}  // namespace settingsdb
