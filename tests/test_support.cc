/*
 * Helpers that set up and read back what tests work on: folders, the working directory and
 * environment variables that are put back when their guard goes, and key bindings as JSON text or
 * records. The file helpers report trouble as test failures. BindingsRecord and Written both
 * decode the text that Bindings builds, so the three agree on one shape.
 */
#include "test_support.h"

#include "keybindings/binding.h"
#include "util/env.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace testing_support {

TempDir::TempDir() {
  static int counter = 0;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("ravo-test-" + std::to_string(std::rand()) + "-" + std::to_string(counter++));
    std::error_code error;
    // False when the folder already exists, so a name another test process took leads to the next
    // try; the counter keeps names apart within this process.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate.generic_string();
      return;
    }
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports failures without throwing a filesystem error out of the
  // destructor.
  std::error_code error;
  fs::remove_all(path_, error);
}

ScopedChdir::ScopedChdir(const std::string& path) : previous_(fs::current_path().string()) {
  fs::current_path(path);
}

ScopedChdir::~ScopedChdir() { fs::current_path(previous_); }

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  if (auto old = util::GetEnv(name)) {
    // Remembered apart from the value, so that a variable that was unset is unset again and not
    // left empty.
    had_ = true;
    old_ = *old;
  }
  util::SetEnv(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
}

ScopedEnv::~ScopedEnv() { util::SetEnv(name_.c_str(), had_ ? std::optional<std::string>(old_) : std::nullopt); }

std::string ClientAnswerFromIni(const std::string& path) {
  std::istringstream in(ReadFileOrDie(path));
  // Sections come out in name order, their members in the order of the file. A section without
  // members is left out.
  std::map<std::string, std::vector<std::pair<std::string, std::string>>> sections;
  std::string section;
  for (std::string line; std::getline(in, line);) {
    // Files with Windows line ends leave a carriage return, which would hide the closing bracket
    // and end up in the values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      section = line.substr(1, line.size() - 2);
      continue;
    }
    // Splits at the first equals sign, so a value may itself contain one.
    size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    if (section == "GameEvents" || section == "HUDEvents" || section == "ShopEvents" || section == "Quickbinds") {
      sections[section].emplace_back(line.substr(0, equals), line.substr(equals + 1));
    }
  }
  std::string out;
  json::ObjectWriter answer(out);
  for (const auto& [name, members] : sections) {
    answer.Name(name);
    json::ObjectWriter object(out);
    for (const auto& [member, value] : members) {
      object.Name(member);
      // Quickbinds are written as JSON booleans, true for "1" alone; the other sections keep their
      // values as strings.
      if (name == "Quickbinds") {
        out += value == "1" ? "true" : "false";
      } else {
        json::WriteString(value, out);
      }
    }
    object.Close();
  }
  answer.Close();
  return out;
}

std::string ReadFileOrDie(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file fails the test but does not stop it: the caller goes on with empty text.
  EXPECT_TRUE(in.good()) << path;
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

void WriteFileOrDie(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
  // ASSERT_TRUE leaves only this function, so the calling test goes on after the failure.
  ASSERT_TRUE(out.good()) << path;
}

std::string ListDir(const std::string& path) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(path)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : " ") + name;
  return out;
}

std::string WithoutOwnFolder(const std::string& names) {
  std::string spaced = " " + names + " ";
  // The spaces around the list make "ravo" match only as a whole name. Five of the six characters
  // go, leaving one separator: "a ravo b" becomes "a b".
  if (size_t own = spaced.find(" ravo "); own != std::string::npos) spaced.erase(own, 5);
  // Takes off the two added spaces. If "ravo" was the only name a single space is left, and the
  // result is empty.
  return spaced.substr(1, spaced.size() >= 2 ? spaced.size() - 2 : 0);
}

std::string ListSettings(const std::string& path) { return WithoutOwnFolder(ListDir(path)); }

std::shared_ptr<settingsdb::SettingsDB> StoreIn(MemoryFileSystem& files, const std::string& folder) {
  EXPECT_TRUE(files.MakeDirs(folder, settingsdb::directoryPerms));
  return std::make_shared<settingsdb::SettingsDB>(folder, files);
}

std::string Bindings(const std::string& cast1) {
  return "{\"GameEvents\":{\"evtCastSpell1\":\"" + cast1 + "\"}}";
}

keybindings::KeyBindings BindingsRecord(const std::string& cast1) {
  keybindings::KeyBindings record;
  EXPECT_TRUE(json::DecodeWhole(Bindings(cast1), record));
  return record;
}

std::string Written(const std::string& cast1) {
  keybindings::KeyBindings record;
  EXPECT_TRUE(json::DecodeWhole(Bindings(cast1), record));
  // Goes through the record, so the text is what the encoder makes of these bindings, which need
  // not be the text of Bindings.
  return *json::Encode(record);
}

}  // namespace testing_support
