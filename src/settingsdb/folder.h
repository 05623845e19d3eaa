// The settings folder: where the sets and Ravo's own files lie, and the lock
// that makes one Ravo its only writer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"
#include "util/file_system.h"
#include "util/told.h"

namespace settingsdb {

inline constexpr unsigned directoryPerms = 0755;
inline constexpr unsigned filePerms = 0644;

// The subfolder of the settings folder that holds Ravo's own files.
inline constexpr std::string_view kOwnFolder = "ravo";

// The file in the settings folder whose lock one Ravo holds.
inline constexpr std::string_view kLockFile = "ravo.lock";

// Called once when another Ravo has taken the folder's lock, with a line
// that says so: this Ravo writes nothing more to the folder.
using LockLost = std::function<void(const std::string& why)>;

// Every call runs under the lock of the store that owns the folder.
class Folder {
 public:
  // `path` is the folder's absolute path, `files` what reaches it (and
  // outlives the folder); `lock`, the lock this Ravo holds on it, if any
  // (a store in a test may hold none).
  Folder(std::string path, util::FileSystem& files, std::optional<util::FileLock> lock, LockLost lost = {});

  const std::string& path() const { return path_; }
  util::FileSystem& files() const { return files_; }
  // The path of a file of the folder, or of a folder's file ("ravo/ravo.log").
  std::string PathOf(std::string_view relative) const { return path_ + "/" + std::string(relative); }

  // Makes sure, before a change in the folder, that the folder is there (made
  // again, with its lock first, when something removed it) and that the lock
  // this Ravo holds is still the folder's lock: the same file at kLockFile.
  // When that file is gone the lock is taken again; when another Ravo holds
  // the folder's lock now, this fails, LockLost is called, and every later
  // change fails too.
  util::Result<void> ReadyForChange();

  // One of Ravo's own folders, as a path under the folder ("ravo/versions"),
  // made when missing. Each part of it is Ravo's: a link standing there is
  // never followed but removed, and a folder made in its place (said once).
  util::Result<std::string> OwnFolder(std::string_view relative);
  // Whether Ravo's own folder `relative` is there as a folder (not a link).
  util::Result<bool> HasOwnFolder(std::string_view relative);

  // Removes what writes cut short left (temporary files) in the folder and
  // in every folder of Ravo's own below it.
  void RemoveLeftovers();

 private:
  util::Result<void> ensureLock();
  util::Result<void> takeLock(std::string_view why);

  std::string path_;
  util::FileSystem& files_;
  std::optional<util::FileLock> lock_;
  LockLost lost_;
  std::optional<std::string> lostBecause_;
  util::Told told_;
};

// What opening the folder met: the folder, or the process id of another
// Ravo that holds its lock.
struct OpenedFolder {
  std::unique_ptr<Folder> folder;
  std::string otherRavo;  // its process id, when there is no folder
};

// Makes the folder at `path` when it is missing, takes its lock (or finds
// that another Ravo holds it, and then touches nothing more), and removes
// what writes cut short left.
util::Result<OpenedFolder> OpenFolder(const std::string& path, util::FileSystem& files, LockLost lost);

}  // namespace settingsdb
