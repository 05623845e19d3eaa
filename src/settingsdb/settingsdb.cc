#include "settingsdb/settingsdb.h"

#include <algorithm>

#include "json/json.h"
#include "plog/plog.h"
#include "util/console.h"
#include "util/fs.h"
#include "util/unicode.h"

namespace settingsdb {

namespace {

// The file name of a champion: its name in lower case and ".json". Names
// that could reach outside the settings folder, or that are no file name on
// some platform (a device on Windows, a reserved character, a trailing dot),
// are refused on every platform, so that a settings folder can move between
// them.
util::Result<std::string> championToFileName(std::string_view champion) {
  if (champion.find('\0') != std::string_view::npos) {
    return util::Fail("invalid champion name: it holds a NUL character");
  }
  std::string lower = util::unicode::Lower(champion);
  if (std::optional<std::string> problem = util::PortableNameProblem(lower)) {
    return util::Fail(util::Format("invalid champion name \"%s\": %s", lower, *problem));
  }
  return lower + ".json";
}

// Removes a file whose removal only tidies up: a failure is logged with
// its cause, and the change it belongs to stands.
void removeOrLog(util::FileSystem& files, const std::string& path, const std::string& what) {
  if (auto removed = files.RemoveFile(path); !removed) {
    plog::Infof("unable to remove %s: %s", what, removed.error().text);
  }
}

// A kept version, as its file holds it.
struct VersionRecord {
  std::string StoredAt;
  std::string StoredBy;
  std::string ReplacedAt;
  std::string ReplacedBy;
  bool Existed = true;
  std::string Content;
  static const json::Fields<VersionRecord>& JsonFields() {
    static const json::Fields<VersionRecord> fields{
        json::Field<&VersionRecord::StoredAt>("storedAt"),     json::Field<&VersionRecord::StoredBy>("storedBy"),
        json::Field<&VersionRecord::ReplacedAt>("replacedAt"), json::Field<&VersionRecord::ReplacedBy>("replacedBy"),
        json::Field<&VersionRecord::Existed>("existed"),       json::Field<&VersionRecord::Content>("content")};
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

// When and by what a set's present content was stored, if its versions'
// folder says.
std::optional<CurrentRecord> readCurrent(util::FileSystem& files, const std::string& versions) {
  auto text = files.ReadFile(versions + "/" + std::string(kCurrent));
  CurrentRecord current;
  if (!text || !json::DecodeWhole(*text, current)) return std::nullopt;
  return current;
}

// Version files are numbered, ten digits, so that their names sort in order.
bool isVersionFile(std::string_view name) {
  if (name.size() != 15 || !name.ends_with(".json")) return false;
  for (char c : name.substr(0, 10)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::optional<VersionRecord> readVersion(util::FileSystem& files, const std::string& path) {
  auto text = files.ReadFile(path);
  VersionRecord record;
  if (!text || !json::DecodeWhole(*text, record)) return std::nullopt;
  return record;
}

Version toVersion(VersionRecord record) {
  return {std::move(record.StoredAt), std::move(record.StoredBy), std::move(record.ReplacedAt),
          std::move(record.ReplacedBy), record.Existed, std::move(record.Content)};
}

}  // namespace

std::string_view ChangeText(Change change) {
  switch (change) {
    case Change::kConsole: return "stored at the console";
    case Change::kAfterGame: return "stored after a game";
    case Change::kFirstDefault: return "made the first default set";
    case Change::kUndo: return "brought back by undo";
    case Change::kDelete: return "deleted";
  }
  return "changed";
}

WindowsFolders SystemFolders() {
  auto isDirectory = [](const std::string& path) {
    return util::Stat(path).value_or(util::FileKind::kMissing) == util::FileKind::kDirectory;
  };
  return {isDirectory, util::KnownDocumentsFolder};
}

util::Result<std::string> SettingsFolder(const opsys::OpSys& opSys, const WindowsFolders& folders) {
  if (opSys.IsWindows()) {
    std::string documents = util::Format("C:/Users/%s/Documents", util::GetEnv("USERNAME").value_or(""));
    if (!folders.isDirectory(documents)) {
      // Without a known folder either, the usual path stands, and creating
      // it says what is wrong.
      if (auto known = folders.documents()) documents = *known;
    }
    return documents + "/RavoData";
  }
  if (opSys.IsMac() || opSys.IsLinux()) {
    auto home = util::HomeDir();
    if (!home) return util::Wrap("unable to find home directory: %s", home.error());
    return util::Format("%s/Documents/RavoData", *home);
  }
  return util::Fail(util::Format("unrecognized OS: %s", opSys.String()));
}

util::Result<Opened> NewSettingsDB(const opsys::OpSys& opSys) {
  RAVO_TRY_ASSIGN(std::string path, SettingsFolder(opSys, SystemFolders()));
  RAVO_TRY_ASSIGN(path, util::AbsolutePath(path));
  auto kind = util::Stat(path);
  if (kind && *kind == util::FileKind::kMissing) {
    if (auto made = util::MakeDirs(path, directoryPerms); !made) {
      return util::Wrap("unable to build settings db. Path not valid: %s", made.error());
    }
  }
  // Two Ravos on one folder would both apply and both save, and one's
  // clean-up below would remove the other's write in progress.
  RAVO_TRY_ASSIGN(util::FileLock lock, util::LockFile(path + "/" + std::string(kLockFile)));
  if (!lock.held()) return Opened{nullptr, path, lock.holder()};
  util::PrintLine(path);
  if (auto changed = util::ChangeDir(path); !changed) {
    return util::Wrap("unable to change into settings directory: %s", changed.error());
  }
  // A write cut short by a killed process leaves its temporary file behind.
  for (const std::string& folder : {path, path + "/" + std::string(kOwnFolder)}) {
    if (util::Stat(folder).value_or(util::FileKind::kOther) != util::FileKind::kDirectory) continue;
    if (auto removed = util::RemoveAtomicWriteLeftovers(folder, ".json"); !removed) {
      plog::Infof("unable to remove the leftovers of writes cut short in %s: %s", folder, removed.error().text);
    }
  }
  return Opened{std::make_shared<SettingsDB>(path, util::Disk(), std::move(lock)), path, {}};
}

bool IsDefault(std::string_view champion) { return util::unicode::Lower(champion) == kDefault; }

util::Result<void> CheckChampionName(std::string_view champion) {
  RAVO_TRY(championToFileName(champion));
  return {};
}

util::Result<std::string> FileName(std::string_view champion) { return championToFileName(champion); }

std::string SettingsDB::versionsOf(const std::string& fileName) const {
  return pathOf(std::string(kOwnFolder) + "/versions/" + fileName);
}

std::vector<std::string> SettingsDB::versionFiles(const std::string& fileName) const {
  std::vector<std::string> files;
  for (std::string& name : files_.ListDir(versionsOf(fileName)).value_or(std::vector<std::string>())) {
    if (isVersionFile(name)) files.push_back(std::move(name));
  }
  std::sort(files.begin(), files.end());
  return files;
}

util::Result<void> SettingsDB::change(const std::string& fileName, const std::optional<std::string>& content,
                                      Change made, std::optional<std::pair<std::string, std::string>> stored) {
  if (files_.Stat(path_).value_or(util::FileKind::kOther) == util::FileKind::kMissing) {
    // Something removed the folder (a cleaner, a cloud sync, the player):
    // the set is still the player's to keep.
    RAVO_TRY(files_.MakeDirs(path_, directoryPerms));
    plog::Infof("the settings folder %s was gone, so it was made again", path_);
  }
  std::string path = pathOf(fileName);
  std::optional<std::string> old;
  if (files_.Stat(path).value_or(util::FileKind::kOther) == util::FileKind::kFile) {
    RAVO_TRY_ASSIGN(old, files_.ReadFile(path));
  }
  if (old == content) return {};  // nothing changes, and no version is kept

  // What the file held is kept before it is replaced.
  std::string versions = versionsOf(fileName);
  CurrentRecord current = readCurrent(files_, versions).value_or(
      CurrentRecord{old ? files_.ModifiedMinute(path).value_or("") : "", "stored by an earlier Ravo"});
  VersionRecord record{current.StoredAt, current.StoredBy, util::LocalMinute(), std::string(ChangeText(made)),
                       old.has_value(), old.value_or("")};
  std::vector<std::string> files = versionFiles(fileName);
  uint64_t next = files.empty() ? 1 : std::stoull(files.back().substr(0, 10)) + 1;
  std::string number = std::to_string(next);
  number.insert(0, 10 - std::min<size_t>(10, number.size()), '0');
  RAVO_TRY(files_.MakeDirs(versions, directoryPerms));
  auto encoded = json::Encode(record);
  if (!encoded) return util::Wrap("unable to keep the version of " + path + ": %s", encoded.error());
  const std::string versionPath = versions + "/" + number + ".json";
  RAVO_TRY(files_.WriteFileAtomic(versionPath, *encoded, filePerms));

  // A change that fails leaves the set as it was, and no version of it.
  util::Result<void> changed = content ? files_.WriteFileAtomic(path, *content, filePerms) : files_.RemoveFile(path);
  if (!changed) {
    removeOrLog(files_, versionPath, "the version kept for a change that failed");
    return changed;
  }
  files.push_back(number + ".json");
  for (size_t i = 0; i + kMaxVersions < files.size(); ++i) {
    removeOrLog(files_, versions + "/" + files[i], "an old version past the bound of " + std::to_string(kMaxVersions));
  }
  if (content) {
    auto [at, by] = stored.value_or(std::pair(util::LocalMinute(), std::string(ChangeText(made))));
    auto text = json::Encode(CurrentRecord{at, by});
    util::Result<void> kept = text ? files_.WriteFileAtomic(versions + "/" + std::string(kCurrent), *text, filePerms)
                                   : util::Result<void>(std::unexpected(text.error()));
    if (!kept) plog::Infof("unable to keep when %s was stored: %s", path, kept.error().text);
  } else {
    removeOrLog(files_, versions + "/" + std::string(kCurrent), "the record of when a deleted set was stored");
  }
  return {};
}

util::Result<void> SettingsDB::put(const std::string& fileName, const keybindings::KeyBindings& keyBindings,
                                   Change made) {
  std::string path = pathOf(fileName);
  if (keyBindings.BindsNothing()) {
    return util::Fail(util::Format("unable to store %s: %s", path, keybindings::kBindsNothing));
  }
  auto encoded = json::Encode(keyBindings);
  if (!encoded) return util::Wrap("unable to marshal settings into json: %s", encoded.error());
  RAVO_TRY(change(fileName, *encoded, made));
  ++writes_[fileName];
  return {};
}

util::Result<bool> SettingsDB::Delete(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  if (files_.Stat(pathOf(fileName)).value_or(util::FileKind::kOther) == util::FileKind::kMissing) return false;
  RAVO_TRY(change(fileName, std::nullopt, Change::kDelete));
  ++writes_[fileName];
  return true;
}

util::Result<std::optional<Version>> SettingsDB::Undo(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> files = versionFiles(fileName);
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    std::string versionPath = versionsOf(fileName) + "/" + *file;
    std::optional<VersionRecord> record = readVersion(files_, versionPath);
    // What an undo replaced is kept, but not brought back by the next.
    if (!record || record->ReplacedBy == ChangeText(Change::kUndo)) continue;
    std::optional<std::string> content;
    if (record->Existed) content = record->Content;
    RAVO_TRY(change(fileName, content, Change::kUndo, std::pair(record->StoredAt, record->StoredBy)));
    ++writes_[fileName];
    removeOrLog(files_, versionPath, "the version an undo brought back");
    return toVersion(std::move(*record));
  }
  return std::nullopt;
}

util::Result<std::vector<Version>> SettingsDB::History(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<std::string> files = versionFiles(fileName);
  std::vector<Version> versions;
  for (auto file = files.rbegin(); file != files.rend(); ++file) {
    if (auto record = readVersion(files_, versionsOf(fileName) + "/" + *file)) versions.push_back(toVersion(std::move(*record)));
  }
  return versions;
}

util::Result<std::vector<StoredSet>> SettingsDB::List() {
  std::lock_guard<std::mutex> guard(lock_);
  RAVO_TRY_ASSIGN(std::vector<std::string> names, files_.ListDir(path_));
  std::sort(names.begin(), names.end());
  std::vector<StoredSet> sets;
  for (const std::string& name : names) {
    std::string path = pathOf(name);
    if (!name.ends_with(".json") || files_.Stat(path).value_or(util::FileKind::kOther) != util::FileKind::kFile) {
      continue;
    }
    StoredSet set{name.substr(0, name.size() - 5), files_.ModifiedMinute(path).value_or(""), true};
    if (auto current = readCurrent(files_, versionsOf(name))) set.changedAt = current->StoredAt;
    auto text = files_.ReadFile(path);
    keybindings::KeyBindings record;
    set.whole = text && json::DecodeWhole(*text, record) && !record.BindsNothing();
    sets.push_back(std::move(set));
  }
  return sets;
}

util::Result<void> SettingsDB::PutKeyBindings(std::string_view champion,
                                              const keybindings::KeyBindings& keyBindings, Change made) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  return put(fileName, keyBindings, made);
}

util::Result<void> SettingsDB::PutKeyBindingsIfUnchanged(std::string_view champion,
                                                         const keybindings::KeyBindings& keyBindings,
                                                         uint64_t writes, Change made) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  if (writes_[fileName] != writes) {
    return util::Fail(
        util::Format("unable to store %s: it was stored anew meanwhile, and that newer set stays", pathOf(fileName)));
  }
  return put(fileName, keyBindings, made);
}

util::Result<std::string> SettingsDB::OwnFilePath(std::string_view name) {
  std::string folder = pathOf(std::string(kOwnFolder));
  RAVO_TRY(files_.MakeDirs(folder, directoryPerms));
  return folder + "/" + std::string(name);
}

util::Result<void> SettingsDB::PutOwnFile(std::string_view name, std::string_view content) {
  std::lock_guard<std::mutex> guard(lock_);
  RAVO_TRY_ASSIGN(std::string path, OwnFilePath(name));
  return files_.WriteFileAtomic(path, content, filePerms);
}

util::Result<std::optional<std::string>> SettingsDB::GetOwnFile(std::string_view name) {
  std::string path = pathOf(std::string(kOwnFolder) + "/" + std::string(name));
  std::lock_guard<std::mutex> guard(lock_);
  if (files_.Stat(path).value_or(util::FileKind::kOther) == util::FileKind::kMissing) return std::nullopt;
  return files_.ReadFile(path);
}

uint64_t SettingsDB::Writes(std::string_view champion) {
  auto fileName = championToFileName(champion);
  if (!fileName) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = writes_.find(*fileName);
  return found == writes_.end() ? 0 : found->second;
}

util::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) {
  RAVO_TRY_ASSIGN(std::string fileName, championToFileName(champion));
  std::string path = pathOf(fileName);
  std::lock_guard<std::mutex> guard(lock_);
  auto kind = files_.Stat(path);
  if (kind && *kind == util::FileKind::kMissing) return std::nullopt;
  auto data = files_.ReadFile(path);
  if (!data) return util::Wrap("unable to read champion settings data file: %s", data.error());
  if (data->empty()) return std::nullopt;
  keybindings::KeyBindings keyBindings;
  if (auto decoded = json::DecodeWhole(*data, keyBindings); !decoded) {
    return util::Fail(util::Format("unable parse data file into champion key bindings: %s: %s", path,
                                   decoded.error().text));
  }
  if (keyBindings.BindsNothing()) return std::nullopt;
  return keyBindings;
}

}  // namespace settingsdb
