#include "settingsdb/settingsdb.h"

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
    return util::Fail(util::Format("invalid champion name \"%s\": %s", champion, *problem));
  }
  return lower + ".json";
}

}  // namespace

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
  std::string path = RAVO_TRY(SettingsFolder(opSys, SystemFolders()));
  path = RAVO_TRY(util::AbsolutePath(path));
  auto kind = util::Stat(path);
  if (kind && *kind == util::FileKind::kMissing) {
    if (auto made = util::MakeDirs(path, directoryPerms); !made) {
      return util::Wrap("unable to build settings db. Path not valid: %s", made.error());
    }
  }
  // Two Ravos on one folder would both apply and both save, and one's
  // clean-up below would remove the other's write in progress.
  util::FileLock lock = RAVO_TRY(util::LockFile(path + "/" + std::string(kLockFile)));
  if (!lock.held()) return Opened{nullptr, path, lock.holder()};
  util::PrintLine(path);
  if (auto changed = util::ChangeDir(path); !changed) {
    return util::Wrap("unable to change into settings directory: %s", changed.error());
  }
  // A write cut short by a killed process leaves its temporary file behind.
  for (const std::string& folder : {path, path + "/" + std::string(kOwnFolder)}) {
    if (util::Stat(folder).value_or(util::FileKind::kOther) != util::FileKind::kDirectory) continue;
    if (auto removed = util::RemoveAtomicWriteLeftovers(folder); !removed) {
      plog::Infof("the leftovers of writes cut short were not removed: %s", removed.error().text);
    }
  }
  return Opened{std::make_shared<SettingsDB>(path, opSys, std::move(lock)), path, {}};
}

util::Result<void> CheckChampionName(std::string_view champion) {
  RAVO_TRY(championToFileName(champion));
  return {};
}

util::Result<std::string> FileName(std::string_view champion) { return championToFileName(champion); }

util::Result<void> SettingsDB::put(const std::string& fileName, const keybindings::KeyBindings& keyBindings) {
  std::string path = pathOf(fileName);
  if (keyBindings.BindsNothing()) {
    return util::Fail(util::Format("unable to store %s: %s", path, keybindings::kBindsNothing));
  }
  auto encoded = json::Encode(keyBindings);
  if (!encoded) return util::Wrap("unable to marshal settings into json: %s", encoded.error());
  auto written = util::WriteFileAtomic(path, *encoded, filePerms);
  if (!written && util::Stat(path_).value_or(util::FileKind::kOther) == util::FileKind::kMissing) {
    // Something removed the folder (a cleaner, a cloud sync, the player):
    // the set is still the player's to keep.
    RAVO_TRY(util::MakeDirs(path_, directoryPerms));
    plog::Infof("the settings folder %s was gone, so it was made again", path_);
    written = util::WriteFileAtomic(path, *encoded, filePerms);
  }
  RAVO_TRY(std::move(written));
  ++writes_[fileName];
  return {};
}

util::Result<void> SettingsDB::PutKeyBindings(std::string_view champion,
                                              const keybindings::KeyBindings& keyBindings) {
  std::string fileName = RAVO_TRY(championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  return put(fileName, keyBindings);
}

util::Result<void> SettingsDB::PutKeyBindingsIfUnchanged(std::string_view champion,
                                                         const keybindings::KeyBindings& keyBindings,
                                                         uint64_t writes) {
  std::string fileName = RAVO_TRY(championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  if (writes_[fileName] != writes) {
    return util::Fail(util::Format("%s was stored anew meanwhile, and that newer set stays", pathOf(fileName)));
  }
  return put(fileName, keyBindings);
}

util::Result<void> SettingsDB::PutOwnFile(std::string_view name, std::string_view content) {
  std::string folder = pathOf(std::string(kOwnFolder));
  std::lock_guard<std::mutex> guard(lock_);
  RAVO_TRY(util::MakeDirs(folder, directoryPerms));
  return util::WriteFileAtomic(folder + "/" + std::string(name), content, filePerms);
}

util::Result<std::optional<std::string>> SettingsDB::GetOwnFile(std::string_view name) {
  std::string path = pathOf(std::string(kOwnFolder) + "/" + std::string(name));
  std::lock_guard<std::mutex> guard(lock_);
  if (util::Stat(path).value_or(util::FileKind::kOther) == util::FileKind::kMissing) return std::nullopt;
  return util::ReadFile(path);
}

uint64_t SettingsDB::Writes(std::string_view champion) {
  auto fileName = championToFileName(champion);
  if (!fileName) return 0;
  std::lock_guard<std::mutex> guard(lock_);
  auto found = writes_.find(*fileName);
  return found == writes_.end() ? 0 : found->second;
}

util::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) {
  std::string fileName = RAVO_TRY(championToFileName(champion));
  std::string path = pathOf(fileName);
  std::lock_guard<std::mutex> guard(lock_);
  auto kind = util::Stat(path);
  if (kind && *kind == util::FileKind::kMissing) return std::nullopt;
  auto data = util::ReadFile(path);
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
