// The champion list of one game version as the program uses it: by numeric
// key for champion select, and by a name a player typed for the console. One
// list serves the whole process, held where both activities can reach it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/models/champions.h"

namespace datadragon {

using Version = std::string;

// The form in which a typed name and a champion's name or id are compared:
// case folded, with everything that is not a letter or a digit dropped, so
// "Kai'Sa", "KAI SA" and "kaisa" all read "kaisa".
std::string MatchingForm(std::string_view name);

class Catalogue {
 public:
  Catalogue(Version version, models::ChampionMap champions);
  Catalogue(const Catalogue&) = delete;
  Catalogue& operator=(const Catalogue&) = delete;

  const Version& version() const { return version_; }
  // Why champions of the list were left out (a name that is no portable
  // file name, or that shares its file with another's), one line each.
  const std::vector<std::string>& leftOut() const { return leftOut_; }
  // Numeric champion key as text to champion.
  const models::ChampionMap& champions() const { return champions_; }

  // The name of the champion that `typed` means: the one whose name or id
  // has the same matching form ("wukong" and "MonkeyKing" mean Wukong,
  // "nunu" means Nunu & Willump). Nothing when no champion has it.
  std::optional<std::string> Find(std::string_view typed) const;

  // Up to `count` names of the champions closest to `typed` by edit distance
  // between matching forms (of the name or of the id, whichever is closer),
  // closest first, leaving out those that differ in more than a third of
  // the typed letters. At most the first 64 bytes of each form are
  // compared, so that the search is bounded whatever the lengths.
  std::vector<std::string> Closest(std::string_view typed, size_t count) const;

 private:
  struct Entry {
    std::string form;  // the matching form of a name or an id
    const std::string* name;
    bool isId;     // the form is that of an id
    size_t order;  // in the order of the champions' keys
  };

  Version version_;
  models::ChampionMap champions_;
  std::vector<std::string> leftOut_;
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
    if (changed_.wait_for(guard, patience, ready)) return catalogue_;
    guard.unlock();
    slow();
    guard.lock();
    changed_.wait_for(guard, longest - patience, ready);
    return catalogue_;
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::shared_ptr<const Catalogue> catalogue_;
  bool loading_ = false;
};

}  // namespace datadragon
