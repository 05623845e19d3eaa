/*
 * Opening the folder and changing it both rest on holding one lock file. OpenFolder makes the
 * folder, takes the lock and only then cleans up; later, ReadyForChange checks that the folder and
 * the lock file are still the ones in use. Once another process is found holding the lock,
 * lostBecause_ stays set and later checks fail at once with the same text. Ravo's own subfolders
 * are checked level by level, so that no link is followed on the way down.
 */
#include "settingsdb/folder.h"

#include <vector>

#include "plog/plog.h"
#include "setfile/setfile.h"
#include "util/format.h"
#include "util/paths.h"

namespace settingsdb {

namespace {

// Gives leading paths, not single names: "ravo/versions" yields "ravo", then "ravo/versions",
// since the substr starts at 0 each time. Callers can so check a parent before what lies in it.
// The views point into `relative`, which must outlive them.
std::vector<std::string_view> partsOf(std::string_view relative) {
  std::vector<std::string_view> parts;
  for (size_t start = 0; start <= relative.size();) {
    size_t slash = relative.find('/', start);
    if (slash == std::string_view::npos) slash = relative.size();
    parts.push_back(relative.substr(0, slash));
    start = slash + 1;
  }
  return parts;
}

// Removes a link standing where a file of Ravo's own is to be, so that the
// file is made anew rather than written through the link.
util::Result<bool> removeLink(util::FileSystem& files, const std::string& path) {
  // kRefuse asks about the link itself, not its target. A missing file or a plain one needs no
  // removal and gives false.
  RAVO_TRY_ASSIGN(util::FileInfo info, files.Stat(path, util::Links::kRefuse));
  if (info.kind != util::FileKind::kLink) return false;
  RAVO_TRY(files.RemoveFile(path));
  return true;
}

}  // namespace

Folder::Folder(std::string path, util::FileSystem& files, std::optional<util::FileLock> lock, LockLost lost)
    : path_(std::move(path)), files_(files), lock_(std::move(lock)), lost_(std::move(lost)) {}

util::Result<void> Folder::takeLock(std::string_view why) {
  std::string lockPath = PathOf(kLockFile);
  RAVO_TRY_ASSIGN(bool wasLink, removeLink(files_, lockPath));
  RAVO_TRY_ASSIGN(util::FileLock lock, files_.LockFile(lockPath));
  if (!lock.held()) {
    // Kept before the callback runs and looked at first by ensureLock, so the loss is reported
    // once and the text stays the same for later failures.
    lostBecause_ = util::Format("Another Ravo (process %s) now holds the settings folder %s, so this one writes "
                                "nothing more to it and closes.",
                                lock.holder().empty() ? "unknown" : lock.holder(), util::ShownPath(path_));
    if (lost_) lost_(*lostBecause_);
    return util::Fail(*lostBecause_);
  }
  lock_ = std::move(lock);
  plog::Infof("the lock file %s %s, so this Ravo took it again", util::ShownPath(lockPath),
              wasLink ? "was a link" : why);
  return {};
}

util::Result<void> Folder::ensureLock() {
  if (lostBecause_) return util::Fail(*lostBecause_);
  if (!lock_) return {};
  // That a lock file exists is not enough: another process may have locked a new file at the same
  // path after the old one was removed. Comparing identities tells the two apart.
  RAVO_TRY_ASSIGN(util::FileInfo info, files_.Stat(PathOf(kLockFile), util::Links::kRefuse));
  if (info.kind == util::FileKind::kFile && info.identity == lock_->identity()) return {};
  return takeLock(info.kind == util::FileKind::kMissing ? "was gone" : "was another file");
}

util::Result<void> Folder::ReadyForChange() {
  // The settings folder itself may be a link, so this Stat follows it, unlike those for Ravo's own
  // folders.
  RAVO_TRY_ASSIGN(util::FileInfo info, files_.Stat(path_, util::Links::kFollow));
  if (info.kind == util::FileKind::kMissing) {
    // Something removed the folder (a cleaner, a cloud sync, the player): the
    // set is still the player's to keep. The lock is taken first, below.
    RAVO_TRY(files_.MakeDirs(path_, directoryPerms));
    plog::Infof("the settings folder %s was gone, so it was made again", util::ShownPath(path_));
  }
  return ensureLock();
}

// Each parent is settled before its child, so MakeDir has one level to make at a time. A removed
// link goes on to MakeDir like a missing folder; a plain file is left in place and fails the call.
util::Result<std::string> Folder::OwnFolder(std::string_view relative) {
  for (std::string_view part : partsOf(relative)) {
    std::string path = PathOf(part);
    RAVO_TRY_ASSIGN(util::FileInfo info, files_.Stat(path, util::Links::kRefuse));
    if (info.kind == util::FileKind::kDirectory) continue;
    if (info.kind == util::FileKind::kLink) {
      // Ravo's own folders are never followed: what Ravo keeps stays here.
      RAVO_TRY(files_.RemoveFile(path));
      if (told_.First("link " + path)) plog::Infof("%s was a link, so it was made anew as a folder", path);
    } else if (info.kind != util::FileKind::kMissing) {
      return util::Fail(util::Format("mkdir %s: Not a directory", path));
    }
    RAVO_TRY(files_.MakeDir(path, directoryPerms));
  }
  return PathOf(relative);
}

// Stops at the first part that is missing, a link or a file, so nothing below a link is asked
// about. A failed Stat is an error, not a false.
util::Result<bool> Folder::HasOwnFolder(std::string_view relative) {
  for (std::string_view part : partsOf(relative)) {
    RAVO_TRY_ASSIGN(util::FileInfo info, files_.Stat(PathOf(part), util::Links::kRefuse));
    if (info.kind != util::FileKind::kDirectory) return false;
  }
  return true;
}

// Best effort: a folder that cannot be checked or listed is passed over, and a failed removal is
// only logged, so opening still succeeds.
void Folder::RemoveLeftovers() {
  std::vector<std::string> folders{path_};
  if (HasOwnFolder(kOwnFolder).value_or(false)) folders.push_back(PathOf(kOwnFolder));
  std::string versions = std::string(kOwnFolder) + "/versions";
  if (HasOwnFolder(versions).value_or(false)) {
    for (const std::string& name : files_.ListDir(PathOf(versions)).value_or(std::vector<std::string>())) {
      if (HasOwnFolder(versions + "/" + name).value_or(false)) folders.push_back(PathOf(versions + "/" + name));
    }
  }
  for (const std::string& folder : folders) {
    if (auto removed = files_.RemoveAtomicWriteLeftovers(folder, setfile::kSuffix); !removed) {
      plog::Infof("unable to remove the leftovers of writes cut short in %s: %s", folder, removed.error().text);
    }
  }
}

util::Result<OpenedFolder> OpenFolder(const std::string& path, util::FileSystem& files, LockLost lost) {
  // A failed Stat is not returned here: nothing is made, and the steps on the lock file below
  // report the trouble.
  auto info = files.Stat(path, util::Links::kFollow);
  if (info && info->kind == util::FileKind::kMissing) {
    if (auto made = files.MakeDirs(path, directoryPerms); !made) {
      return util::Wrap("unable to build settings db. Path not valid: %s", made.error());
    }
  }
  // Two Ravos on one folder would both apply and both save, and one's
  // clean-up below would remove the other's write in progress.
  std::string lockPath = path + "/" + std::string(kLockFile);
  RAVO_TRY_ASSIGN(bool wasLink, removeLink(files, lockPath));
  if (wasLink) plog::Infof("the lock file %s was a link, so it was made anew", lockPath);
  RAVO_TRY_ASSIGN(util::FileLock lock, files.LockFile(lockPath));
  // A null folder with the holder's process id counts as success, so callers must check `folder`
  // before using it.
  if (!lock.held()) return OpenedFolder{nullptr, lock.holder()};
  auto folder = std::make_unique<Folder>(path, files, std::move(lock), std::move(lost));
  folder->RemoveLeftovers();
  return OpenedFolder{std::move(folder), {}};
}

}  // namespace settingsdb
