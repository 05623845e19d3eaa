// Helpers shared by the unit tests.
#pragma once

#include <memory>
#include <string>

#include "memory_fs.h"
#include "settingsdb/settingsdb.h"

namespace testing_support {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Makes a folder the current directory for as long as the object lives.
class ScopedChdir {
 public:
  explicit ScopedChdir(const std::string& path);
  ~ScopedChdir();
  ScopedChdir(const ScopedChdir&) = delete;
  ScopedChdir& operator=(const ScopedChdir&) = delete;

 private:
  std::string previous_;
};

// Sets an environment variable for as long as the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// The settings folder of the tests' stores in memory.
inline constexpr const char* kMemoryFolder = "/home/ann/Documents/RavoData";

// A store of the folder `folder` (made) on files in memory, which outlive it.
std::shared_ptr<settingsdb::SettingsDB> StoreIn(MemoryFileSystem& files, const std::string& folder = kMemoryFolder);

// The client's input settings binding evtCastSpell1 to `cast1` alone.
std::string Bindings(const std::string& cast1);
// Those bindings as a record.
keybindings::KeyBindings BindingsRecord(const std::string& cast1);
// A stored file or an update as the program writes those bindings.
std::string Written(const std::string& cast1);

// The client's answer to its input settings for a game's input.ini (a
// player's own file): the sections GameEvents, HUDEvents and ShopEvents with
// each value a text as the file has it, and Quickbinds with =1 as true and =0
// as false.
std::string ClientAnswerFromIni(const std::string& path);

std::string ReadFileOrDie(const std::string& path);
void WriteFileOrDie(const std::string& path, const std::string& data);
// The names in a folder, sorted, without "." and "..".
std::string ListDir(const std::string& path);
// The same for a settings folder, without Ravo's own folder ("ravo").
std::string ListSettings(const std::string& path);
// A list of names, as ListDir gives it, without Ravo's own folder.
std::string WithoutOwnFolder(const std::string& names);

}  // namespace testing_support
