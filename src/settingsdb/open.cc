/*
 * Picks the settings folder for the system, opens it under its lock and builds the store on it.
 * NewSettingsDB runs the whole chain, and prints the path and changes directory only when this
 * process got the store.
 */
#include "settingsdb/open.h"

#include "plog/plog.h"
#include "util/env.h"
#include "util/format.h"
#include "util/output.h"
#include "util/paths.h"

namespace settingsdb {

WindowsFolders SystemFolders() {
  auto isDirectory = [](const std::string& path) {
    auto info = util::Disk().Stat(path, util::Links::kFollow);
    return info && info->kind == util::FileKind::kDirectory;
  };
  return {isDirectory, util::KnownDocumentsFolder};
}

util::Result<std::string> SettingsFolder(const opsys::OpSys& opSys, const WindowsFolders& folders) {
  if (opSys.IsWindows()) {
    // With no USERNAME this is "C:/Users//Documents", which normally is no folder, so the known
    // folder is asked for next.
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

util::Result<Opened> OpenSettingsDB(const std::string& path, util::FileSystem& files, LockLost lost) {
  RAVO_TRY_ASSIGN(OpenedFolder opened, OpenFolder(path, files, std::move(lost)));
  if (!opened.folder) return Opened{nullptr, path, opened.otherRavo};
  auto store = std::make_shared<SettingsDB>(std::move(opened.folder));
  // Runs before the store is handed out, so callers do not meet a change that was cut short.
  store->Resolve();
  return Opened{store, path, {}};
}

util::Result<Opened> NewSettingsDB(const opsys::OpSys& opSys, LockLost lost) {
  RAVO_TRY_ASSIGN(std::string path, SettingsFolder(opSys, SystemFolders()));
  // Made absolute before ChangeDir below, which would otherwise change what a relative path points
  // to for the store's later reads and writes.
  RAVO_TRY_ASSIGN(path, util::AbsolutePath(path));
  RAVO_TRY_ASSIGN(Opened opened, OpenSettingsDB(path, util::Disk(), std::move(lost)));
  // Another Ravo holds the folder: its process id goes back to the caller, with nothing printed
  // and the current directory unchanged.
  if (!opened.store) return opened;
  plog::Tell(plog::Kind::kNote, "Your sets are kept in " + util::ShownPath(path));
  if (auto changed = util::ChangeDir(path); !changed) {
    return util::Wrap("unable to change into settings directory: %s", changed.error());
  }
  return opened;
}

}  // namespace settingsdb
