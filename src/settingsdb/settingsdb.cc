#include "settingsdb/settingsdb.h"

#include "json/json.h"
#include "util/console.h"
#include "util/fs.h"
#include "util/unicode.h"

namespace settingsdb {

namespace {

// The file name of a champion. Names that could reach outside the settings
// folder are refused.
util::Result<std::string> championToFileName(std::string_view champion) {
  if (champion.find('\0') != std::string_view::npos) {
    return util::Fail("invalid champion name: it holds a NUL character");
  }
  if (champion.find_first_of("/\\:") != std::string_view::npos) {
    return util::Fail(util::Format("invalid champion name \"%s\": a name may not hold \"/\", \"\\\" or \":\"",
                                   champion));
  }
  return util::unicode::Lower(champion) + ".json";
}

util::Result<std::string> folderFor(const opsys::OpSys& opSys) {
  if (opSys.IsWindows()) {
    return util::Format("C:/Users/%s/Documents/RavoData", util::GetEnv("USERNAME").value_or(""));
  }
  if (opSys.IsMac() || opSys.IsLinux()) {
    auto home = util::HomeDir();
    if (!home) return util::Wrap("unable to find home directory: %s", home.error());
    return util::Format("%s/Documents/RavoData", *home);
  }
  return util::Fail(util::Format("unrecognized OS: %s", opSys.String()));
}

}  // namespace

util::Result<std::shared_ptr<SettingsDB>> NewSettingsDB(const opsys::OpSys& opSys) {
  std::string path = RAVO_TRY(folderFor(opSys));
  auto kind = util::Stat(path);
  if (kind && *kind == util::FileKind::kMissing) {
    if (auto made = util::MakeDirs(path, directoryPerms); !made) {
      return util::Wrap("unable to build settings db. Path not valid: %s", made.error());
    }
  }
  util::PrintLine(path);
  if (auto changed = util::ChangeDir(path); !changed) {
    return util::Wrap("unable to change into settings directory: %s", changed.error());
  }
  return std::make_shared<SettingsDB>(std::move(path), opSys);
}

util::Result<void> SettingsDB::PutKeyBindings(std::string_view champion,
                                              const keybindings::KeyBindings& keyBindings) {
  std::string fileName = RAVO_TRY(championToFileName(champion));
  auto encoded = json::Encode(keyBindings);
  if (!encoded) return util::Wrap("unable to marshal settings into json: %s", encoded.error());
  std::lock_guard<std::mutex> guard(lock_);
  return util::WriteFileAtomic(fileName, *encoded, filePerms);
}

util::Result<std::optional<keybindings::KeyBindings>> SettingsDB::GetKeyBindings(std::string_view champion) {
  std::string fileName = RAVO_TRY(championToFileName(champion));
  std::lock_guard<std::mutex> guard(lock_);
  auto kind = util::Stat(fileName);
  if (kind && *kind == util::FileKind::kMissing) return std::nullopt;
  auto data = util::ReadFile(fileName);
  if (!data) return util::Wrap("unable to read champion settings data file: %s", data.error());
  if (data->empty()) return std::nullopt;
  keybindings::KeyBindings keyBindings;
  if (auto decoded = json::DecodeWhole(*data, keyBindings); !decoded) {
    return util::Wrap("unable parse data file into champion key bindings: %s", decoded.error());
  }
  return keyBindings;
}

}  // namespace settingsdb
