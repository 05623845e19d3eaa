#include "settingsdb/versions.h"

#include <algorithm>
#include <charconv>

#include "json/json.h"
#include "keybindings/binding.h"
#include "plog/plog.h"
#include "util/format.h"

namespace settingsdb {

namespace {

// A version as its file holds it. A pending version also holds the change's
// new content (nothing in NewContent and NewExists false for a removal), and
// when and by what that is stored.
struct VersionRecord {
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
  static const json::Fields<VersionRecord>& JsonFields() {
    static const json::Fields<VersionRecord> fields{
        json::Field<&VersionRecord::StoredAt>("storedAt"),       json::Field<&VersionRecord::StoredBy>("storedBy"),
        json::Field<&VersionRecord::ReplacedAt>("replacedAt"),   json::Field<&VersionRecord::ReplacedBy>("replacedBy"),
        json::Field<&VersionRecord::Existed>("existed"),         json::Field<&VersionRecord::Content>("content"),
        json::Field<&VersionRecord::Damaged>("damaged"),         json::Field<&VersionRecord::NewExists>("newExists"),
        json::Field<&VersionRecord::NewContent>("newContent"),   json::Field<&VersionRecord::NewStoredAt>("newStoredAt"),
        json::Field<&VersionRecord::NewStoredBy>("newStoredBy")};
    return fields;
  }
};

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
constexpr std::string_view kKept = ".json";
constexpr std::string_view kPending = ".pending.json";
// Version files are numbered with at least ten digits, so that their names
// sort in order; more than eighteen is no number Ravo gives.
constexpr size_t kNumberDigits = 10;
constexpr size_t kMaxNumberDigits = 18;

// The number of a version file whose name ends in `suffix`, or nothing.
std::optional<uint64_t> numberOf(std::string_view name, std::string_view suffix) {
  if (!name.ends_with(suffix)) return std::nullopt;
  std::string_view digits = name.substr(0, name.size() - suffix.size());
  if (digits.size() < kNumberDigits || digits.size() > kMaxNumberDigits) return std::nullopt;
  uint64_t number = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return number;
}

std::string nameOf(uint64_t number, std::string_view suffix) {
  std::string digits = std::to_string(number);
  digits.insert(0, kNumberDigits - std::min(kNumberDigits, digits.size()), '0');
  return digits + std::string(suffix);
}

// Why `content` is not a whole set, or nothing when it is one.
std::string damageOf(const std::string& content) {
  keybindings::KeyBindings record;
  if (auto decoded = json::DecodeWhole(content, record); !decoded) return decoded.error().text;
  if (record.BindsNothing()) return std::string(keybindings::kBindsNothing);
  return {};
}

void removeOrLog(util::FileSystem& files, const std::string& path, const std::string& what) {
  if (auto removed = files.RemoveFile(path); !removed) {
    plog::Infof("unable to remove %s: %s", what, removed.error().text);
  }
}

util::Result<VersionRecord> readRecord(util::FileSystem& files, const std::string& path) {
  RAVO_TRY_ASSIGN(std::string text, files.ReadFile(path, kMaxVersionFile, util::Links::kRefuse));
  VersionRecord record;
  RAVO_TRY(json::DecodeWhole(text, record));
  return record;
}

}  // namespace

std::string_view ChangeText(Change change) {
  switch (change) {
    case Change::kConsole: return "stored at the console";
    case Change::kAfterGame: return "stored after a game";
    case Change::kFirstDefault: return "made the first default set";
    case Change::kUndo: return "brought back by undo";
    case Change::kRestore: return "brought back by restore";
    case Change::kDelete: return "deleted";
  }
  return "changed";
}

VersionFolder::VersionFolder(Folder& folder, std::string setFile, util::Told& told)
    : folder_(folder),
      setFile_(std::move(setFile)),
      path_(folder.PathOf(std::string(kOwnFolder) + "/versions/" + setFile_)),
      told_(told) {}

std::vector<Version> VersionFolder::List() {
  std::vector<Version> versions;
  if (!folder_.HasOwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_).value_or(false)) return versions;
  util::FileSystem& files = folder_.files();
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    if (name == kCurrent || util::IsAtomicWriteLeftover(name, kKept) || numberOf(name, kPending)) continue;
    std::optional<uint64_t> number = numberOf(name, kKept);
    util::Result<VersionRecord> record = util::Fail("not a version file's name");
    if (number) record = readRecord(files, path_ + "/" + name);
    if (!record) {
      // Never a reason to lose the history: what is not Ravo's is passed over.
      if (told_.First(path_ + "/" + name)) {
        plog::Infof("%s/%s is not a version that Ravo kept (%s), so it is left out of the history", path_, name,
                    record.error().text);
      }
      continue;
    }
    Version version{*number,  std::move(record->StoredAt), std::move(record->StoredBy), std::move(record->ReplacedAt),
                    std::move(record->ReplacedBy), record->Existed, std::move(record->Content),
                    record->Damaged.value_or("")};
    if (version.existed && version.damaged.empty()) version.damaged = damageOf(version.content);
    versions.push_back(std::move(version));
  }
  std::sort(versions.begin(), versions.end(), [](const Version& a, const Version& b) { return a.number < b.number; });
  return versions;
}

std::optional<Stored> VersionFolder::Current() {
  auto text = folder_.files().ReadFile(path_ + "/" + std::string(kCurrent), kMaxSetFile, util::Links::kRefuse);
  CurrentRecord current;
  if (!text || !json::DecodeWhole(*text, current)) return std::nullopt;
  return Stored{std::move(current.StoredAt), std::move(current.StoredBy)};
}

util::Result<uint64_t> VersionFolder::Begin(const std::optional<std::string>& old, const std::string& oldDamaged,
                                            const std::optional<std::string>& content, Change made,
                                            const Stored& now) {
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  Stored before = Current().value_or(
      Stored{old ? files.ModifiedMinute(setPath).value_or("") : "", "stored by an earlier Ravo"});
  VersionRecord record{before.at,      before.by,
                       util::LocalMinute(), std::string(ChangeText(made)),
                       old.has_value(), old.value_or(""),
                       oldDamaged.empty() ? std::nullopt : std::optional<std::string>(oldDamaged),
                       content.has_value(), content.value_or(""),
                       now.at,          now.by};
  RAVO_TRY(folder_.OwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_));
  // The next number after every number Ravo gave, and never a name that is
  // taken: a version is never written over another file.
  uint64_t number = 1;
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    std::optional<uint64_t> given = numberOf(name, kPending);
    if (!given) {
      given = numberOf(name, kKept);
      if (given && (!readRecord(files, path_ + "/" + name))) given.reset();
    }
    if (given) number = std::max(number, *given + 1);
  }
  auto taken = [&](uint64_t n) {
    for (std::string_view suffix : {kKept, kPending}) {
      auto info = files.Stat(path_ + "/" + nameOf(n, suffix), util::Links::kRefuse);
      if (!info || info->kind != util::FileKind::kMissing) return true;
    }
    return false;
  };
  while (taken(number)) ++number;
  auto encoded = json::Encode(record);
  if (!encoded) return util::Wrap("unable to keep the version of " + setPath + ": %s", encoded.error());
  RAVO_TRY(files.WriteFileAtomic(path_ + "/" + nameOf(number, kPending), *encoded, filePerms));
  return number;
}

void VersionFolder::Commit(uint64_t pending, std::optional<uint64_t> broughtBack) {
  util::FileSystem& files = folder_.files();
  std::string pendingPath = path_ + "/" + nameOf(pending, kPending);
  auto record = readRecord(files, pendingPath);
  if (!record) {
    plog::Infof("unable to keep the version %s: %s", pendingPath, record.error().text);
    return;
  }
  std::string currentPath = path_ + "/" + std::string(kCurrent);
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
  std::vector<Version> versions = List();
  for (size_t i = 0; i + kMaxVersions < versions.size(); ++i) {
    removeOrLog(files, path_ + "/" + nameOf(versions[i].number, kKept),
                "an old version past the bound of " + std::to_string(kMaxVersions));
  }
}

void VersionFolder::Abandon(uint64_t pending) {
  removeOrLog(folder_.files(), path_ + "/" + nameOf(pending, kPending), "the version kept for a change that failed");
}

void VersionFolder::Resolve() {
  if (!folder_.HasOwnFolder(std::string(kOwnFolder) + "/versions/" + setFile_).value_or(false)) return;
  util::FileSystem& files = folder_.files();
  std::string setPath = folder_.PathOf(setFile_);
  for (const std::string& name : files.ListDir(path_).value_or(std::vector<std::string>())) {
    std::optional<uint64_t> number = numberOf(name, kPending);
    if (!number) continue;
    std::string pendingPath = path_ + "/" + name;
    auto record = readRecord(files, pendingPath);
    bool happened = false;
    if (record && record->NewExists.value_or(false)) {
      auto now = files.ReadFile(setPath, kMaxSetFile, util::Links::kFollow);
      happened = now && *now == record->NewContent.value_or("");
    } else if (record) {
      auto info = files.Stat(setPath, util::Links::kFollow);
      happened = info && info->kind == util::FileKind::kMissing;
    }
    if (happened) {
      plog::Infof("a change of %s that an earlier run did not finish had happened: its version is kept", setPath);
      Commit(*number, std::nullopt);
    } else {
      plog::Infof("a change of %s that an earlier run did not finish never happened: the set is as it was",
                  setPath);
      removeOrLog(files, pendingPath, "the version of a change that never happened");
    }
  }
}

}  // namespace settingsdb
