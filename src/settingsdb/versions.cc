/*
 * Keeps the history of one set's file as numbered JSON records in a versions folder of its own. No
 * part of that history stays in memory between calls: each question lists and reads the folder
 * again, so the numbers, the list and what Ravo last stored follow from the files alone. A change
 * runs through Begin, then the caller's write of the set's file, then Commit, or Abandon when that
 * write failed; Resolve ends the changes for which neither ran. Whether a change happened is
 * decided by comparing a record's Left() with what the set's file holds, and Settle uses the same
 * comparison to notice a change from outside.
 */
#include "settingsdb/versions.h"

#include <algorithm>
#include <charconv>

#include "json/json.h"
#include "keybindings/binding.h"
#include "plog/plog.h"
#include "util/format.h"
#include "util/paths.h"

namespace settingsdb {

// A version as its file holds it. A pending version also holds the change's
// new content (nothing in NewContent and NewExists false for a removal), and
// when and by what that is stored; a kept version keeps them, so that the
// folder knows what its change left in the set's file.
struct VersionRecord {
  // Settle and Begin fill this struct by position. Most fields are strings, so a field moved here
  // without moving it in both lists would still compile and put, say, a time where a cause
  // belongs.
  std::string StoredAt;
  std::string StoredBy;
  std::string ReplacedAt;
  std::string ReplacedBy;
  bool Existed = true;
  std::string Content;
  std::optional<std::string> Damaged;
  std::optional<bool> NewExists;
  std::optional<std::string> NewContent;
  std::optional<std::string> NewStoredAt;
  std::optional<std::string> NewStoredBy;
  std::optional<std::string> NewDamaged;
  static const json::Fields<VersionRecord>& JsonFields() {
    // These strings are the keys in the files on disk, so renaming one changes how records already
    // written are read.
    static const json::Fields<VersionRecord> fields{
        json::Field<&VersionRecord::StoredAt>("storedAt"),       json::Field<&VersionRecord::StoredBy>("storedBy"),
        json::Field<&VersionRecord::ReplacedAt>("replacedAt"),   json::Field<&VersionRecord::ReplacedBy>("replacedBy"),
        json::Field<&VersionRecord::Existed>("existed"),         json::Field<&VersionRecord::Content>("content"),
        json::Field<&VersionRecord::Damaged>("damaged"),         json::Field<&VersionRecord::NewExists>("newExists"),
        json::Field<&VersionRecord::NewContent>("newContent"),   json::Field<&VersionRecord::NewStoredAt>("newStoredAt"),
        json::Field<&VersionRecord::NewStoredBy>("newStoredBy"), json::Field<&VersionRecord::NewDamaged>("newDamaged")};
    return fields;
  }
  // What the change left in the set's file; nothing when the record does
  // not say (a version of an earlier Ravo).
  std::optional<FileState> Left() const {
    // NewExists tells "not known" from "removed": without it there is no answer, while false gives
    // a state equal to the FileState{} that fileState() returns for a missing file.
    if (!NewExists) return std::nullopt;
    return FileState{*NewExists, NewContent.value_or(""), NewDamaged.value_or("")};
  }
};

namespace {

using Record = VersionRecord;

// When a set's present content was stored, and by what.
struct CurrentRecord {
  std::string StoredAt;
  std::string StoredBy;
  static const json::Fields<CurrentRecord>& JsonFields() {
    static const json::Fields<CurrentRecord> fields{json::Field<&CurrentRecord::StoredAt>("storedAt"),
                                                    json::Field<&CurrentRecord::StoredBy>("storedBy")};
    return fields;
  }
};

constexpr std::string_view kCurrent = "current.json";
// This is also the end of a pending name, yet the two cannot be confused:
// "0000000007.pending.json" without ".json" is "0000000007.pending", whose 18 characters pass
// numberOf's length test, but parsing stops at the dot and the name is refused.
constexpr std::string_view kKept = ".json";
constexpr std::string_view kPending = ".pending.json";
// Version files are numbered with at least ten digits, so that their names
// sort in order; more than eighteen is no number Ravo gives.
constexpr size_t kNumberDigits = 10;
// Eighteen digits fit a uint64_t with room to spare, so neither the parsing in numberOf nor the "+
// 1" in nextNumber can overflow.
constexpr size_t kMaxNumberDigits = 18;

// The number of a version file whose name ends in `suffix`, or nothing.
std::optional<uint64_t> numberOf(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - suffix.size());
  if (digits.size() < kNumberDigits || digits.size() > kMaxNumberDigits) return std::nullopt;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // The parse must use up every character: from_chars is content with leading digits, so
  // "0000000007x" would otherwise pass as 7.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::string nameOf(uint64_t number, std::string_view suffix) {
  std::string digits = std::to_string(number);
  // The min keeps the subtraction from wrapping below zero. 7 has one digit and gets nine zeros,
  // "0000000007"; a number of eleven digits gets none and is written in full.
  digits.insert(0, kNumberDigits - std::min(kNumberDigits, digits.size()), '0');
  return digits + std::string(suffix);
}

// Why `content` is not a whole set, or nothing when it is one.
std::string damageOf(const std::string& content) {
  keybindings::KeyBindings record;
  if (auto decoded = json::DecodeWhole(content, record); !decoded) return decoded.error().text;
  // Content that decodes but binds nothing counts as damage too, so being valid JSON is not enough
  // for a whole set.
  if (record.BindsNothing()) return std::string(keybindings::kBindsNothing);
  return {};
}

// For removals that must not stop the caller: a failure is logged and the file stays. `what` is
// the phrase the log line names the file by.
void removeOrLog(util::FileSystem& files, const std::string& path, const std::string& what) {
  if (auto removed = files.RemoveFile(path); !removed) {
    plog::Infof("unable to remove %s: %s", what, removed.error().text);
  }
}

util::Result<Record> readRecord(util::FileSystem& files, const std::string& path) {
  // Links are refused for files in the versions folder, while fileState() follows them for the
  // set's own file.
  RAVO_TRY_ASSIGN(std::string text, files.ReadFile(path, kMaxVersionFile, util::Links::kRefuse));
  Record record;
  RAVO_TRY(json::DecodeWhole(text, record));
  // Ravo writes every version with what replaced it; a file without it (an
  // empty object, another program's record) is none of Ravo's.
  if (record.ReplacedBy.empty()) return util::Fail("a version says what replaced it");
  return record;
}

// Whether the set's file, holding `now`, shows the change of `pending`.
bool happened(const Record& pending, const FileState& now) {
  std::optional<FileState> left = pending.Left();
  // Existence, content and damage must all agree. A pending removal therefore matches only a
  // missing file, and a record that does not say what it left matches nothing.
  return left && *left == now;
}

}  // namespace

// These phrases are stored in the records as well as shown, so rewording one leaves the old words
// in files already written. None may be empty: readRecord refuses a record whose ReplacedBy is.
std::string_view ChangeText(Change change) {
  switch (change) {
    case Change::kConsole: return "stored at the console";
    case Change::kAfterGame: return "stored after a game";
    case Change::kFirstDefault: return "made the first default set";
    case Change::kUndo: return "brought back by undo";
    case Change::kRestore: return "brought back by restore";
    case Change::kDelete: return "deleted";
    case Change::kOutside: return "changed outside Ravo";
  }
  return "changed";
}

// path_ is built from the member setFile_, as the parameter has been moved from by then. Members
// are initialised in the order the class declares them, so folder_ and setFile_ must stay declared
// before path_. folder and told are kept by reference and must outlive this object.
VersionFolder::VersionFolder(Folder& folder, std::string setFile, util::Told& told)
    : folder_(folder),
      setFile_(std::move(setFile)),
      path_(folder.PathOf(std::string(kOwnFolder) + "/versions/" + setFile_)),
      told_(told) {}

void VersionFolder::passOver(const std::string& name, const std::string& why) {
  // Never a reason to lose the history: what is not Ravo's is passed over.
  if (told_.First(path_ + "/" + name)) {
    // The message is held back by the full path, so a file of the same name in another set's
    // folder still gets its own line.
    plog::Infof("%s/%s is not a version that Ravo kept (%s), so it is left out of the history", path_, name, why);
  }
}

util::Result<FileState> VersionFolder::fileState() {
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  RAVO_TRY_ASSIGN(util::FileInfo info, files.Stat(setPath, util::Links::kFollow));
  // A missing file is a state and not an error, which lets a removal be compared like any other
  // content.
  if (info.kind == util::FileKind::kMissing) return FileState{};
  if (info.kind == util::FileKind::kFile && info.size > kMaxSetFile) {
    // The text takes part in FileState's comparison, so it is built from the path and the bound
    // alone: the same oversized file gives an equal state at each look.
    return FileState{true, "", util::Format("%s is larger than %s bytes", setPath, std::to_string(kMaxSetFile))};
  }
  RAVO_TRY_ASSIGN(std::string content, files.ReadFile(setPath, kMaxSetFile, util::Links::kFollow));
  return FileState{true, std::move(content), ""};
}

std::vector<std::pair<uint64_t, VersionRecord>> VersionFolder::records(bool pendingThatHappened) {
  std::vector<std::pair<uint64_t, VersionRecord>> found;
  // A folder that is absent or cannot be checked reads as an empty history.
  if (!folder_.HasOwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_).value_or(false)) return found;
  util::FileSystem& files = folder_.files();
  // Read when the first pending version needs it and then reused, so that all pending versions are
  // judged against the same state and a folder without any costs no read of the set's file.
  std::optional<FileState> now;
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    // These belong to Ravo without being versions, so they are skipped without the message that
    // passOver gives.
    if (name == kCurrent || util::IsAtomicWriteLeftover(name, kKept)) continue;
    std::optional<uint64_t> pending = numberOf(name, kPending);
    std::optional<uint64_t> number = pending ? pending : numberOf(name, kKept);
    // Starts as the failure for a name without a number, and is replaced once there is a number
    // and the file is read. One check below then handles a bad name and a bad content alike.
    util::Result<Record> record = util::Fail("not a version file's name");
    if (number) record = readRecord(files, path_ + "/" + name);
    // A kept version may lack NewExists, since it is already known to have happened. A pending one
    // may not, as nothing could then tell whether it did.
    if (record && pending && !record->NewExists) record = util::Fail("a pending version says what its change is");
    if (!record) {
      passOver(name, record.error().text);
      continue;
    }
    if (pending) {
      if (!pendingThatHappened) continue;
      // A set's file that cannot be read stands here as a damaged one. Begin records no damage for
      // new content, so its pending versions do not match and are left out of the list, but their
      // files stay.
      if (!now) now = fileState().value_or(FileState{true, "", "unreadable"});
      if (!happened(*record, *now)) continue;
    }
    found.emplace_back(*number, std::move(*record));
  }
  // Sorted by number because names stop sorting rightly past ten digits: as text,
  // "10000000000.json" comes before "9999999999.json".
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return found;
}

std::vector<Version> VersionFolder::List() {
  std::vector<Version> versions;
  for (auto& [number, record] : records(true)) {
    // Filled by position in the order Version declares its fields. The strings can be moved out
    // because records() returned a list that belongs to this loop.
    Version version{number,          std::move(record.StoredAt), std::move(record.StoredBy),
                    std::move(record.ReplacedAt), std::move(record.ReplacedBy), record.Existed,
                    std::move(record.Content), record.Damaged.value_or("")};
    // A reason stored with the record wins; otherwise the content is judged now. A version with no
    // set before the change has no content to judge.
    if (version.existed && version.damaged.empty()) version.damaged = damageOf(version.content);
    versions.push_back(std::move(version));
  }
  return versions;
}

std::optional<Stored> VersionFolder::Current() {
  auto text = folder_.files().ReadFile(path_ + "/" + std::string(kCurrent), kMaxSetFile, util::Links::kRefuse);
  CurrentRecord current;
  // A record that is missing, unreadable or malformed gives the same answer, nothing; Settle and
  // Begin then put their own words in its place.
  if (!text || !json::DecodeWhole(*text, current)) return std::nullopt;
  return Stored{std::move(current.StoredAt), std::move(current.StoredBy)};
}

std::optional<FileState> VersionFolder::LastStored() {
  // Pending versions that happened count here. Without them, a change whose Commit never ran would
  // look to Settle like one made outside Ravo.
  auto found = records(true);
  if (found.empty()) return std::nullopt;
  // Only the highest number is asked. When that record does not say what it left, the answer is
  // nothing, and older ones are not searched.
  return found.back().second.Left();
}

uint64_t VersionFolder::nextNumber() {
  util::FileSystem& files = folder_.files();
  // The next number after every number Ravo gave (its kept versions and its
  // pending ones), and never a name that is taken: a version is never
  // written over another file.
  uint64_t number = 1;
  for (const auto& [given, record] : records(false)) number = std::max(number, given + 1);
  // Pending versions are read again here because records(false) leaves them all out and
  // records(true) would drop those that did not happen, whose numbers are in use as well.
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    std::optional<uint64_t> given = numberOf(name, kPending);
    if (!given) continue;
    auto record = readRecord(files, path_ + "/" + name);
    // Only a record of Ravo's raises the number: another program's "0000000900.pending.json" does
    // not make the next version 901.
    if (record && record->NewExists) number = std::max(number, *given + 1);
  }
  // Both names of a number must be free, since Commit renames the pending one to the kept one.
  // With 5 and 6 kept and 7 pending the search starts at 8; if a foreign "0000000008.json" stands
  // there, 9 is given.
  auto taken = [&](uint64_t n) {
    for (std::string_view suffix : {kKept, kPending}) {
      auto info = files.Stat(path_ + "/" + nameOf(n, suffix), util::Links::kRefuse);
      if (!info || info->kind != util::FileKind::kMissing) return true;
    }
    return false;
  };
  while (taken(number)) ++number;
  return number;
}

util::Result<bool> VersionFolder::Settle(const FileState& now) {
  std::optional<FileState> last = LastStored();
  // Without a record of what Ravo left there is nothing to compare with, so no change from outside
  // is claimed.
  if (!last || *last == now) return false;
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  // When the change came: the file's time, or now for a file removed.
  std::string at = now.exists ? files.ModifiedMinute(setPath).value_or(util::LocalMinute()) : util::LocalMinute();
  std::string by(ChangeText(Change::kOutside));
  Stored before = Current().value_or(Stored{"", "stored by Ravo"});
  // The old half holds what Ravo last left and the new half what the file holds now, so bringing
  // this version back returns Ravo's content. `at` and `by` appear twice because the change from
  // outside both replaced the old content and stored the new.
  Record record{before.at,
                before.by,
                at,
                by,
                last->exists,
                last->content,
                last->damaged.empty() ? std::nullopt : std::optional<std::string>(last->damaged),
                now.exists,
                now.content,
                at,
                by,
                now.damaged.empty() ? std::nullopt : std::optional<std::string>(now.damaged)};
  RAVO_TRY(folder_.OwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_));
  auto encoded = json::Encode(record);
  if (!encoded) return util::Wrap("unable to keep the change of " + setPath + " from outside Ravo: %s", encoded.error());
  // Written as a kept version at once: the set's file already holds the change, so there is no
  // pending stage. It goes before current.json because, once it stands, LastStored gives `now` and
  // a second call does not record the same change again.
  RAVO_TRY(files.WriteFileAtomic(path_ + "/" + nameOf(nextNumber(), kKept), *encoded, filePerms));
  // What the file holds now (or that it holds nothing) came from outside.
  auto text = json::Encode(CurrentRecord{at, by});
  if (text) RAVO_TRY(files.WriteFileAtomic(path_ + "/" + std::string(kCurrent), *text, filePerms));
  plog::Infof("%s was changed outside Ravo since Ravo last stored it: the change is kept in its history",
              util::ShownPath(setPath));
  return true;
}

util::Result<uint64_t> VersionFolder::Begin(const std::optional<std::string>& old, const std::string& oldDamaged,
                                            const std::optional<std::string>& content, Change made,
                                            const Stored& now) {
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  Stored before = Current().value_or(
      Stored{old ? files.ModifiedMinute(setPath).value_or("") : "", "not stored by this Ravo (by an earlier one, or put there from outside)"});
  // For a first set `old` is nothing, so existed is false and the content empty. The last field,
  // the new content's damage, stays unset, so Left() compares equal only to a state without
  // damage.
  Record record{before.at,      before.by,
                util::LocalMinute(), std::string(ChangeText(made)),
                old.has_value(), old.value_or(""),
                oldDamaged.empty() ? std::nullopt : std::optional<std::string>(oldDamaged),
                content.has_value(), content.value_or(""),
                now.at,          now.by,
                std::nullopt};
  RAVO_TRY(folder_.OwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_));
  // The number is the caller's handle for Commit or Abandon. It is picked after OwnFolder has
  // succeeded, as nextNumber looks through that folder.
  uint64_t number = nextNumber();
  auto encoded = json::Encode(record);
  if (!encoded) return util::Wrap("unable to keep the version of " + setPath + ": %s", encoded.error());
  RAVO_TRY(files.WriteFileAtomic(path_ + "/" + nameOf(number, kPending), *encoded, filePerms));
  return number;
}

void VersionFolder::Commit(uint64_t pending, std::optional<uint64_t> broughtBack) {
  util::FileSystem& files = folder_.files();
  std::string pendingPath = path_ + "/" + nameOf(pending, kPending);
  // The record is read back from its file, so Resolve can finish a change of an earlier run
  // knowing nothing but its number.
  auto record = readRecord(files, pendingPath);
  if (!record) {
    plog::Infof("unable to keep the version %s: %s", pendingPath, record.error().text);
    return;
  }
  std::string currentPath = path_ + "/" + std::string(kCurrent);
  // The present content's record is updated before the rename. If the process ends in between, the
  // pending version is still there and Resolve runs the same steps again with the same values.
  if (record->NewExists.value_or(false)) {
    auto text = json::Encode(CurrentRecord{record->NewStoredAt.value_or(""), record->NewStoredBy.value_or("")});
    util::Result<void> kept = text ? files.WriteFileAtomic(currentPath, *text, filePerms)
                                   : util::Result<void>(std::unexpected(text.error()));
    if (!kept) plog::Infof("unable to keep when %s was stored: %s", folder_.PathOf(setFile_), kept.error().text);
  } else {
    removeOrLog(files, currentPath, "the record of when a deleted set was stored");
  }
  if (auto kept = files.Rename(pendingPath, path_ + "/" + nameOf(pending, kKept)); !kept) {
    plog::Infof("unable to keep the version %s: %s", pendingPath, kept.error().text);
  }
  if (broughtBack) removeOrLog(files, path_ + "/" + nameOf(*broughtBack, kKept), "the version an undo brought back");
  // Listed after the rename and the removal above, so the bound is applied to the history as it
  // now stands.
  std::vector<Version> versions = List();
  // The sum avoids size() - kMaxVersions, which would wrap for a short history. With 22 versions,
  // indexes 0 and 1 go, the oldest two; with 20 or fewer none does.
  for (size_t i = 0; i + kMaxVersions < versions.size(); ++i) {
    removeOrLog(files, path_ + "/" + nameOf(versions[i].number, kKept),
                "an old version past the bound of " + std::to_string(kMaxVersions));
  }
}

// The number can be given again afterwards, since nextNumber goes by the files that exist.
void VersionFolder::Abandon(uint64_t pending) {
  removeOrLog(folder_.files(), path_ + "/" + nameOf(pending, kPending), "the version kept for a change that failed");
}

void VersionFolder::Resolve() {
  if (!folder_.HasOwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_).value_or(false)) return;
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  // Read once for the whole loop: the steps below rename and remove files of the versions folder
  // only, never the set's file.
  auto now = fileState();
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    std::optional<uint64_t> number = numberOf(name, kPending);
    if (!number) continue;
    std::string pendingPath = path_ + "/" + name;
    auto record = readRecord(files, pendingPath);
    if (record && !record->NewExists) record = util::Fail("a pending version says what its change is");
    if (!record) {
      // Not Ravo's: left as it is.
      passOver(name, record.error().text);
      continue;
    }
    if (now && happened(*record, *now)) {
      plog::Infof("a change of %s that an earlier run did not finish had happened: its version is kept", setPath);
      // The record does not say which version an undo brought back, so none is removed and that
      // version stays in the history.
      Commit(*number, std::nullopt);
    } else {
      plog::Infof("a change of %s that an earlier run did not finish never happened: the set is as it was",
                  setPath);
      removeOrLog(files, pendingPath, "the version of a change that never happened");
    }
  }
}

}  // namespace settingsdb
