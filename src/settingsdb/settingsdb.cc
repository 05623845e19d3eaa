/*
 * Keeps one JSON key-binding set per name on disk and lets callers store, read, delete, undo,
 * restore and list them. Put, Delete, Undo and Restore all end in change(), which settles edits
 * from outside, begins a version of the old content, replaces or removes the file, and then
 * commits that version. change() and settle() take no lock themselves: the public methods hold
 * lock_ around them. That mutex is not recursive and OwnFiles shares it, so a method holding it
 * must not call another one that locks. generations_ counts the changes in memory, so that a late
 * write can be told from a current one.
 */
#include "settingsdb/settingsdb.h"

#include <algorithm>

#include "json/json.h"
#include "plog/plog.h"
#include "util/format.h"
#include "util/paths.h"

namespace settingsdb {

namespace {

// Why `content` is not a whole set, or nothing when it is one.
bool wholeSet(std::string_view content) {
  // Text that decodes but binds no key does not count as a whole set either, in line with
  // PutKeyBindings, which refuses to store such a set.
  keybindings::KeyBindings record;
  return json::DecodeWhole(content, record) && !record.BindsNothing();
}

// What a public operation was doing, in front of why it failed.
std::unexpected<util::Error> failed(std::string_view doing, std::string_view champion, const util::Error& cause) {
  return util::Wrap(util::Format(doing, champion) + ": %s", cause);
}

}  // namespace

// own_ is initialised from *folder_ and lock_, so `folder` must not be null, and folder_ and lock_
// must stay declared before own_ in the class.
SettingsDB::SettingsDB(std::unique_ptr<Folder> folder) : folder_(std::move(folder)) {}

SettingsDB::SettingsDB(std::string path, util::FileSystem& files)
    : folder_(std::make_unique<Folder>(std::move(path), files, std::nullopt)) {}

util::Result<void> SettingsDB::change(const std::string& fileName, const std::optional<std::string>& content,
                                      Change made, std::optional<Stored> stored,
                                      std::optional<uint64_t> broughtBack) {
  // This comes before anything is read or kept, so a folder that is not ready for a change fails
  // with the set and its versions untouched.
  RAVO_TRY(folder_->ReadyForChange());
  util::FileSystem& files = folder_->files();
  std::string path = folder_->PathOf(fileName);
  VersionFolder versions(*folder_, fileName, told_);
  // Settling must come before Current() is read below: an edit from outside has to be on record by
  // then, or the first default would not recognise it and would go over the player's file.
  RAVO_TRY(settle(versions, fileName));
  RAVO_TRY_ASSIGN(util::FileInfo info, files.Stat(path, util::Links::kFollow));
  if (made == Change::kFirstDefault && info.kind != util::FileKind::kMissing) {
    // A default that came from outside Ravo is the player's to replace, not
    // Ravo's. (An after-game save goes over any set: the game was played
    // with the set the file held, whoever wrote it, and what it replaces is
    // kept as a version.)
    std::optional<Stored> current = versions.Current();
    if (current && current->by == ChangeText(Change::kOutside)) {
      return util::Fail(util::Format("%s was changed outside Ravo since Ravo last stored it, so Ravo does not write "
                                     "over it by itself",
                                     util::ShownPath(path)));
    }
  }
  // Nothing means that there was no file, which is different from an empty one. An oversized file
  // also gets empty text here, and only oldDamaged tells the two apart.
  std::optional<std::string> old;
  std::string oldDamaged;
  if (info.kind == util::FileKind::kFile && info.size > kMaxSetFile) {
    // A file past the bound of a set is damaged: it is kept as a version
    // without its content, which says why.
    old = "";
    oldDamaged = util::Format("%s is larger than %s bytes", path, std::to_string(kMaxSetFile));
  } else if (info.kind == util::FileKind::kFile) {
    RAVO_TRY_ASSIGN(old, files.ReadFile(path, kMaxSetFile, util::Links::kFollow));
  }
  // The check of oldDamaged matters when an empty version is brought back over an oversized file:
  // both sides are then empty text, yet the file still has to be replaced. This early return also
  // leaves the generation as it was.
  if (old == content && oldDamaged.empty()) return {};  // nothing changes, and no version is kept

  // What the file held is kept before it is replaced; a change that fails
  // leaves the set as it was, and no version of it.
  Stored now = stored.value_or(Stored{util::LocalMinute(), std::string(ChangeText(made))});
  // The order is begin, change the file, commit. If Begin fails the file has not been touched, and
  // if the process is killed before Commit the begun version is left for Resolve to end at the
  // next start.
  RAVO_TRY_ASSIGN(uint64_t pending, versions.Begin(old, oldDamaged, content, made, now));
  util::Result<void> changed = content ? files.WriteFileAtomic(path, *content, filePerms) : files.RemoveFile(path);
  if (!changed) {
    versions.Abandon(pending);
    return changed;
  }
  // Counted only once the file has really changed, so a failed write does not make another
  // caller's generation out of date.
  ++generations_[fileName];
  versions.Commit(pending, broughtBack);
  return {};
}

util::Result<bool> SettingsDB::settle(VersionFolder& versions, const std::string& fileName) {
  util::FileSystem& files = folder_->files();
  std::string path = folder_->PathOf(fileName);
  RAVO_TRY_ASSIGN(util::FileInfo info, files.Stat(path, util::Links::kFollow));
  // What is no file (a folder in its place) is no set at all: the change
  // that follows says what is wrong.
  if (info.kind != util::FileKind::kFile && info.kind != util::FileKind::kMissing) return false;
  // A missing file leaves this at its defaults, and settling goes on: a set removed from outside
  // is a change to record as well.
  FileState now;
  if (info.kind == util::FileKind::kFile && info.size > kMaxSetFile) {
    // An oversized file is described just as in change(), by empty text and a reason, without
    // reading it.
    now = FileState{true, "", util::Format("%s is larger than %s bytes", path, std::to_string(kMaxSetFile))};
  } else if (info.kind == util::FileKind::kFile) {
    RAVO_TRY_ASSIGN(std::string content, files.ReadFile(path, kMaxSetFile, util::Links::kFollow));
    now = FileState{true, std::move(content), ""};
  }
  return versions.Settle(now);
}

util::Result<std::string> SettingsDB::fileNameOf(std::string_view name) {
  RAVO_TRY_ASSIGN(std::string fileName, setfile::FileName(name));
  util::FileSystem& files = folder_->files();
  // A Stat that fails also returns the plain name, so the caller meets the same trouble in its own
  // access to the file and reports it in its own words.
  auto exact = files.Stat(folder_->PathOf(fileName), util::Links::kFollow);
  if (!exact || exact->kind != util::FileKind::kMissing) return fileName;
  // A file whose name differs only in letter case (left by another program)
  // is the name's file where none has the exact name, as on the file systems
  // of Windows and macOS: every file `list` shows is reached by its name.
  auto names = files.ListDir(folder_->path());
  if (!names) return fileName;
  std::string form = setfile::SameFileForm(fileName);
  // With "ahri.json" missing and "Ahri.json" present, asking for "ahri" gives "Ahri.json". A
  // folder with a matching name is passed over, and the first matching file in the order of the
  // listing wins.
  for (const std::string& other : *names) {
    if (setfile::SameFileForm(other) != form) continue;
    auto info = files.Stat(folder_->PathOf(other), util::Links::kFollow);
    if (info && info->kind == util::FileKind::kFile) return other;
  }
  // With no match the plain name goes back, and callers then see a missing file rather than an
  // error.
  return fileName;
}

util::Result<void> SettingsDB::PutKeyBindings(std::string_view champion, const keybindings::KeyBindings& keyBindings,
                                              Change made, std::optional<uint64_t> onlyIfGeneration) {
  // A store goes to the exact name and does not look for a file in other letter case. Once the
  // exact file exists, fileNameOf finds it first, so later reads reach this set.
  RAVO_TRY_ASSIGN(std::string fileName, setfile::FileName(champion));
  constexpr std::string_view kDoing = "unable to store %s's set";
  if (keyBindings.BindsNothing()) return failed(kDoing, champion, util::Error(std::string(keybindings::kBindsNothing)));
  auto encoded = json::Encode(keyBindings);
  if (!encoded) return util::Wrap("unable to marshal settings into json: %s", encoded.error());
  if (encoded->size() > kMaxSetFile) {
    // It could never be read back.
    return failed(kDoing, champion,
                  util::Error(util::Format("the set is larger than %s bytes", std::to_string(kMaxSetFile))));
  }
  std::lock_guard<std::mutex> guard(lock_);
  // Checked under the same lock that change() runs under, so no other store can slip in between
  // the check and the write. If a caller noted generation 3 and another store made it 4 since, the
  // late one is refused. A name not yet changed counts as 0 here, as in Generation().
  if (onlyIfGeneration && generations_[fileName] != *onlyIfGeneration) {
    return failed(kDoing, champion, util::Fail("it was stored anew meanwhile, and that newer set stays",
                                               "it was stored anew meanwhile, and that newer set stays")
                                        .error());
  }
  if (auto changed = change(fileName, *encoded, made); !changed) return failed(kDoing, champion, changed.error());
  return {};
}

util::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, fileNameOf(champion));
  std::string path = folder_->PathOf(fileName);
  util::FileSystem& files = folder_->files();
  std::lock_guard<std::mutex> guard(lock_);
  auto info = files.Stat(path, util::Links::kFollow);
  if (!info) return util::Wrap("unable to read champion settings data file: %s", info.error());
  if (info->kind == util::FileKind::kMissing) return std::nullopt;
  auto data = files.ReadFile(path, kMaxSetFile, util::Links::kFollow);
  if (!data) return util::Wrap("unable to read champion settings data file: %s", data.error());
  // This has to come before decoding: empty text is not valid JSON, so an empty file would
  // otherwise be reported as damaged instead of as no set.
  if (data->empty()) return std::nullopt;
  keybindings::KeyBindings keyBindings;
  if (auto decoded = json::DecodeWhole(*data, keyBindings); !decoded) {
    return util::Fail(util::Format("unable parse data file into champion key bindings: %s: %s", util::ShownPath(path),
                                   decoded.error().text),
                      "it is damaged, not a whole set");
  }
  if (keyBindings.BindsNothing()) return std::nullopt;
  return keyBindings;
}

util::Result<bool> SettingsDB::Delete(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, fileNameOf(champion));
  constexpr std::string_view kDoing = "unable to delete %s's set";
  std::lock_guard<std::mutex> guard(lock_);
  // change() also succeeds when there is no file to remove, so only this look beforehand can tell
  // the caller that nothing was there.
  auto info = folder_->files().Stat(folder_->PathOf(fileName), util::Links::kFollow);
  if (!info) return failed(kDoing, champion, info.error());
  if (info->kind == util::FileKind::kMissing) return false;
  if (auto changed = change(fileName, std::nullopt, Change::kDelete); !changed) {
    return failed(kDoing, champion, changed.error());
  }
  return true;
}

util::Result<std::optional<Version>> SettingsDB::Undo(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, fileNameOf(champion));
  constexpr std::string_view kDoing = "unable to undo the last change of %s's set";
  std::lock_guard<std::mutex> guard(lock_);
  VersionFolder folder(*folder_, fileName, told_);
  // A change from outside Ravo is the last change: the undo takes it back.
  if (auto settled = settle(folder, fileName); !settled) return failed(kDoing, champion, settled.error());
  std::vector<Version> versions = folder.List();
  const Version* damaged = nullptr;
  // The list runs from oldest to newest, so walking it backwards meets the latest change first.
  // The loop ends at the first version it can bring back, or returns the error if that change
  // fails.
  for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
    // What an undo replaced is kept (restore brings it back), but not
    // brought back by the next undo.
    if (version->replacedBy == ChangeText(Change::kUndo)) continue;
    // A content that is no whole set (a file damaged from outside, then
    // stored over) is passed over: undo brings back the last set.
    if (!version->damaged.empty()) {
      // Only the newest damaged version is remembered, for the message below. The pointer stays
      // valid because `versions` is not altered after this.
      if (damaged == nullptr) damaged = &*version;
      continue;
    }
    std::optional<std::string> content;
    // A version that records the absence of a file leaves `content` as nothing, which makes
    // change() remove the file. Undoing the very first store of a name therefore leaves it without
    // a set.
    if (version->existed) content = version->content;
    // Nothing in this loop would pass over the version just brought back, so its number travels
    // with the change to Commit.
    if (auto changed = change(fileName, content, Change::kUndo, Stored{version->storedAt, version->storedBy},
                              version->number);
        !changed) {
      return failed(kDoing, champion, changed.error());
    }
    return *version;
  }
  if (damaged != nullptr) {
    return failed(kDoing, champion,
                  util::Error(util::Format("the version of %s is not a whole set (%s), so it is not written as one",
                                           damaged->storedAt, damaged->damaged)));
  }
  return std::nullopt;
}

util::Result<SetHistory> SettingsDB::History(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, fileNameOf(champion));
  std::lock_guard<std::mutex> guard(lock_);
  util::FileSystem& files = folder_->files();
  std::string path = folder_->PathOf(fileName);
  auto info = files.Stat(path, util::Links::kFollow);
  if (!info) return failed("unable to read the kept versions of %s's set", champion, info.error());
  std::optional<std::string> now;
  // A file that cannot be read becomes empty text, not nothing, because nothing stands for an
  // absent file when the versions are compared below. Empty text is not a whole set, so the file
  // is still shown as damaged.
  if (info->kind == util::FileKind::kFile) now = files.ReadFile(path, kMaxSetFile, util::Links::kFollow).value_or("");
  VersionFolder folder(*folder_, fileName, told_);
  // A change from outside Ravo is shown as one; when it cannot be kept
  // (a full disk), the history shows what is kept.
  if (auto settled = settle(folder, fileName); !settled) {
    plog::Infof("unable to keep the change of %s from outside Ravo: %s", path, settled.error().text);
  }
  SetHistory history;
  history.now.exists = info->kind != util::FileKind::kMissing;
  if (history.now.exists) {
    history.now.whole = now && wholeSet(*now);
    history.now.stored = folder.Current();
    // Without a record of who stored the set, the file's own modification time is the best date
    // available. If that cannot be had either, `stored` stays empty.
    if (!history.now.stored) {
      if (auto minute = files.ModifiedMinute(path)) {
        history.now.stored = Stored{*minute, "not stored by this Ravo (by an earlier one, or put there from outside)"};
      }
    }
  }
  std::vector<Version> versions = folder.List();
  for (auto version = versions.rbegin(); version != versions.rend(); ++version) {
    // Worked out before the version is moved from on the next line. More than one entry can be
    // held: if A, B and A were kept and the file holds A, both A entries are marked. A damaged
    // version never matches while a file is present, as its content may not have been kept.
    bool held = version->existed ? now && *now == version->content && version->damaged.empty() : !now;
    history.versions.push_back({std::move(*version), held});
  }
  return history;
}

util::Result<Version> SettingsDB::Restore(std::string_view champion, size_t number) {
  RAVO_TRY_ASSIGN(std::string fileName, fileNameOf(champion));
  constexpr std::string_view kDoing = "unable to restore a version of %s's set";
  std::lock_guard<std::mutex> guard(lock_);
  VersionFolder folder(*folder_, fileName, told_);
  // Numbered as the history numbers them, a change from outside included.
  if (auto settled = settle(folder, fileName); !settled) return failed(kDoing, champion, settled.error());
  std::vector<Version> versions = folder.List();
  // Both bounds protect the index below: 0 would point one past the end, and a number above the
  // size would wrap around in the unsigned subtraction.
  if (number == 0 || number > versions.size()) {
    return failed(kDoing, champion,
                  util::Error(versions.empty() ? std::string("no version is kept")
                                               : util::Format("the versions kept are numbered 1 to %s",
                                                              std::to_string(versions.size()))));
  }
  // The newest version is last in the list but numbered 1. With five versions kept, number 1 is
  // index 4 and number 5 is index 0.
  Version version = versions[versions.size() - number];
  if (!version.damaged.empty()) {
    return failed(kDoing, champion,
                  util::Error(util::Format("version %s is not a whole set (%s), so it is not written as one",
                                           std::to_string(number), version.damaged)));
  }
  std::optional<std::string> content;
  if (version.existed) content = version.content;
  // Unlike Undo, this passes no version number to bring back, and its Change::kRestore means that
  // a later Undo can take the restore back.
  if (auto changed = change(fileName, content, Change::kRestore, Stored{version.storedAt, version.storedBy});
      !changed) {
    return failed(kDoing, champion, changed.error());
  }
  return version;
}

util::Result<std::vector<ListedSet>> SettingsDB::List() {
  std::lock_guard<std::mutex> guard(lock_);
  util::FileSystem& files = folder_->files();
  auto names = files.ListDir(folder_->path());
  if (!names) return util::Wrap("unable to list the stored sets: %s", names.error());
  std::sort(names->begin(), names->end());
  std::vector<ListedSet> sets;
  for (const std::string& name : *names) {
    std::string path = folder_->PathOf(name);
    auto info = files.Stat(path, util::Links::kFollow);
    std::optional<std::string> stem = setfile::StemOf(name);
    // Names that are no set file name, entries that cannot be examined and folders are left out,
    // without failing the whole list.
    if (!stem || !info || info->kind != util::FileKind::kFile) continue;
    ListedSet set{std::move(*stem), files.ModifiedMinute(path).value_or(""), true};
    // The time on record is preferred to the file's modification time, since a set brought back
    // keeps its earlier date while its file has just been written.
    if (auto current = VersionFolder(*folder_, name, told_).Current()) set.changedAt = current->at;
    auto text = files.ReadFile(path, kMaxSetFile, util::Links::kFollow);
    // A file that cannot be read stays in the list, marked as not whole.
    set.whole = text && wholeSet(*text);
    sets.push_back(std::move(set));
  }
  return sets;
}

// A caller notes this number before preparing a set and hands it to PutKeyBindings. The count
// starts at 0 with each store object, so it must not be kept between runs. A name that gives no
// valid file name also yields 0.
uint64_t SettingsDB::Generation(std::string_view champion) {
  auto fileName = setfile::FileName(champion);
  if (!fileName) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = generations_.find(*fileName);
  return found == generations_.end() ? 0 : found->second;
}

// Failures are not reported: a bad name gives false for both fields, and a file that cannot be
// examined counts as not there.
Held SettingsDB::Holds(std::string_view champion) {
  auto fileName = fileNameOf(champion);
  if (!fileName) return {};
  std::lock_guard<std::mutex> guard(lock_);
  auto info = folder_->files().Stat(folder_->PathOf(*fileName), util::Links::kFollow);
  return Held{info && info->kind != util::FileKind::kMissing, !VersionFolder(*folder_, *fileName, told_).List().empty()};
}

// Takes no lock, because Path and Put already hold it when they call this and locking again would
// deadlock.
util::Result<std::string> OwnFiles::path(std::string_view name) {
  RAVO_TRY_ASSIGN(std::string folder, folder_.OwnFolder(kOwnFolder));
  return folder + "/" + std::string(name);
}

util::Result<std::string> OwnFiles::Path(std::string_view name) {
  std::lock_guard<std::mutex> guard(lock_);
  return path(name);
}

util::Result<void> OwnFiles::Put(std::string_view name, std::string_view content) {
  std::lock_guard<std::mutex> guard(lock_);
  RAVO_TRY(folder_.ReadyForChange());
  RAVO_TRY_ASSIGN(std::string file, path(name));
  return folder_.files().WriteFileAtomic(file, content, filePerms);
}

util::Result<std::optional<std::string>> OwnFiles::Get(std::string_view name, size_t maxBytes) {
  std::lock_guard<std::mutex> guard(lock_);
  // Asks whether the subfolder exists instead of calling path(), so that a mere read does not
  // create it.
  RAVO_TRY_ASSIGN(bool there, folder_.HasOwnFolder(kOwnFolder));
  if (!there) return std::nullopt;
  std::string file = folder_.PathOf(std::string(kOwnFolder) + "/" + std::string(name));
  // Links are refused for Ravo's own files, while the files of sets are read through them.
  RAVO_TRY_ASSIGN(util::FileInfo info, folder_.files().Stat(file, util::Links::kRefuse));
  if (info.kind == util::FileKind::kMissing) return std::nullopt;
  return folder_.files().ReadFile(file, maxBytes, util::Links::kRefuse);
}

util::Result<void> SettingsDB::KeepLock() {
  std::lock_guard<std::mutex> guard(lock_);
  return folder_->ReadyForChange();
}

void SettingsDB::Resolve() {
  std::lock_guard<std::mutex> guard(lock_);
  std::string versions = std::string(kOwnFolder) + "/versions";
  // A failed check is treated like a missing folder: there is nothing to end, and starting up goes
  // on.
  if (!folder_->HasOwnFolder(versions).value_or(false)) return;
  for (const std::string& name : folder_->files().ListDir(folder_->PathOf(versions)).value_or(std::vector<std::string>())) {
    // Entries here are named after the set files, such as "ahri.json", so the name selects the
    // VersionFolder directly. Anything else in the folder is ignored.
    if (setfile::StemOf(name)) VersionFolder(*folder_, name, told_).Resolve();
  }
}

}  // namespace settingsdb
