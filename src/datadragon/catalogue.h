// The champion list of one game version as the program uses it: by numeric
// key for champion select, and by a name a player typed for the console. One
// list serves the whole process, held where both activities can reach it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"
#include "json/json.h"
#include "util/clock.h"

namespace datadragon {

using Version = std::string;

// The form in which a typed name and a champion's name or id are compared:
// case folded, with everything that is not a letter or a digit dropped, so
// "Kai'Sa", "KAI SA" and "kaisa" all read "kaisa".
std::string MatchingForm(std::string_view name);

// A champion's names in the client's language, from the client's own list:
// `name` and `description` (in some languages, Chinese among them, the name
// stands in `description` and the epithet in `name`) and `alias`.
struct LocalNames {
  std::string name;
  std::string description;
  std::string alias;
  bool operator==(const LocalNames&) const = default;
  // As the client's list and the kept list write them.
  static const json::Fields<LocalNames>& JsonFields();
};
// By numeric champion key, as the champion map.
using LocalNameMap = std::map<std::string, LocalNames>;

// What a typed name means: the champion's name in the list (its file's
// name), and the client's name for it when that differs (empty otherwise).
struct NameMatch {
  std::string name;
  std::string local;
};

class Catalogue {
 public:
  // `local` holds the names of the client's language, when the client gave
  // them; champions the list lacks are left out of it.
  Catalogue(Version version, models::ChampionMap champions, LocalNameMap local = {});
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const Version& version() const { return version_; }
  // Why champions of the list were left out (a name that is no portable
  // file name, or that shares its file with another's), one line each.
  const std::vector<std::string>& leftOut() const { return leftOut_; }
  // Numeric champion key as text to champion.
  const models::ChampionMap& champions() const { return champions_; }
  // The champion whose numeric key is `key`, if the list has it.
  const models::Champion* ByKey(const std::string& key) const {
    auto found = champions_.find(key);
    return found == champions_.end() ? nullptr : &found->second;
  }

  const LocalNameMap& local() const { return local_; }
  // Whether `local`, as this list takes it, is the list's local names.
  bool HasLocal(const LocalNameMap& local) const { return local_ == ofTheList(local); }

  // The name of the champion that `typed` means: the one whose name or id
  // has the same matching form ("wukong" and "MonkeyKing" mean Wukong,
  // "nunu" means Nunu & Willump), or whose name or description in the
  // client's language has it. A match on the client's name wins over one on
  // its description, which wins over the list's names, then ids and
  // aliases. Nothing when no champion has it.
  std::optional<std::string> Find(std::string_view typed) const;
  std::optional<NameMatch> FindMatch(std::string_view typed) const;
  // The client's name for a champion of the list, empty when it has none or
  // the same.
  std::string LocalName(const std::string& name) const;

  // Up to `count` names of the champions closest to `typed` by edit distance
  // between matching forms (of the name or of the id, whichever is closer),
  // closest first, leaving out those that differ in more than a third of
  // the typed letters. At most the first 64 bytes of each form are
  // compared, so that the search is bounded whatever the lengths. A name
  // found through the client's language reads "卡莎 (Kai'Sa)".
  std::vector<std::string> Closest(std::string_view typed, size_t count) const;

  // The one champion whose name or id, or name or description in the
  // client's language, begins with `typed` (as matching forms), shown as
  // "Nunu & Willump (누누와 윌럼)"; nothing when none does, or more than one.
  // A player writes many names short ("누누" for Nunu & Willump).
  std::optional<std::string> Beginning(std::string_view typed) const;

 private:
  struct Entry {
    std::string form;  // the matching form of a name, a description, an id or an alias
    const std::string* name;
    int rank;           // 0 the client's name, 1 its description, 2 the list's name, 3 an id or alias
    size_t order;       // in the order of the champions' keys
    std::string shown;  // how the player is shown it, when not by `name`
  };

  // The names of `local` for the champions of the list (the client's own
  // list holds entries that are none: "None", and skins' "Jade_" entries).
  LocalNameMap ofTheList(const LocalNameMap& local) const;

  Version version_;
  models::ChampionMap champions_;
  std::vector<std::string> leftOut_;
  LocalNameMap local_;
  std::vector<Entry> entries_;  // sorted by form
};

// Holds the process's one champion list: the watcher puts in the list it
// downloaded (or the one kept from an earlier run), the console reads it.
// Safe to use from any thread; a list, once put in, is never changed, only
// replaced.
class CatalogueHolder {
 public:
  std::shared_ptr<const Catalogue> Get() const {
    std::lock_guard<std::mutex> guard(lock_);
    return catalogue_;
  }
  void Set(std::shared_ptr<const Catalogue> catalogue) {
    std::lock_guard<std::mutex> guard(lock_);
    catalogue_ = std::move(catalogue);
    loading_ = false;
    changed_.notify_all();
  }
  // Whether a first list is on its way (no list is held, and the download
  // has not failed yet).
  void SetLoading(bool loading) {
    std::lock_guard<std::mutex> guard(lock_);
    loading_ = loading;
    changed_.notify_all();
  }
  // The list; while none is held and one is loading, waits for it for at
  // most `longest`, calling `slow` once if that takes more than `patience`.
  std::shared_ptr<const Catalogue> WaitForList(std::chrono::milliseconds patience, std::chrono::milliseconds longest,
                                               const std::function<void()>& slow) const {
    std::unique_lock<std::mutex> guard(lock_);
    auto ready = [this] { return catalogue_ != nullptr || !loading_; };
    // The list comes from downloads, whose time is real in every build.
    if (util::WaitWithinRealTime(changed_, guard, patience, ready)) return catalogue_;
    guard.unlock();
    slow();
    guard.lock();
    util::WaitWithinRealTime(changed_, guard, longest - patience, ready);
    return catalogue_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const Catalogue> catalogue_;
  bool loading_ = false;
};

}  // namespace datadragon
