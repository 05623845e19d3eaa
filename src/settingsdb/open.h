// Finding and opening the settings store: where the settings folder is on
// each system, and opening the store there (the folder made, its lock taken,
// what a killed process left unfinished ended).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "opsys/opsys.h"
#include "settingsdb/folder.h"
#include "settingsdb/settingsdb.h"
#include "util/error.h"
#include "util/file_system.h"

namespace settingsdb {

// What finding the settings folder asks of the system on Windows; tests give
// their own.
struct WindowsFolders {
  // Whether a folder stands at the path.
  std::function<bool(const std::string&)> isDirectory;
  // The user's Documents known folder.
  std::function<util::Result<std::string>()> documents;
};
WindowsFolders SystemFolders();

// The settings folder for `opSys`. On Windows it is
// "C:/Users/<USERNAME>/Documents/RavoData" whenever that Documents folder
// exists, so that files stay where they are; otherwise (a renamed account, a
// profile on another drive, no USERNAME) the user's Documents known folder
// followed by "/RavoData".
util::Result<std::string> SettingsFolder(const opsys::OpSys& opSys, const WindowsFolders& folders);

// What opening the store met: the store, or the process id of another Ravo
// that holds the folder's lock.
struct Opened {
  std::shared_ptr<SettingsDB> store;
  std::string folder;
  std::string otherRavo;  // its process id, when the store is null
};

// Opens the store of the folder at `path` on `files`: makes the folder when
// it is missing, takes its lock (or finds that another Ravo holds it, and then
// touches nothing more), and ends what a killed process left unfinished.
// `lost` is called when another Ravo takes the lock later.
util::Result<Opened> OpenSettingsDB(const std::string& path, util::FileSystem& files, LockLost lost);

// Builds the folder path for `opSys`, opens the store there (OpenSettingsDB),
// prints the path as one line on standard output and makes it the current
// directory.
util::Result<Opened> NewSettingsDB(const opsys::OpSys& opSys, LockLost lost);


}  // namespace settingsdb
