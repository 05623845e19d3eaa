// Which champion list the process uses, and why: the list of the newest game
// version from the static-data service, kept in the settings folder between
// runs so that an outage of the service costs nothing, with the client's
// names for the champions when the client gives them.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "datadragon/catalogue.h"
#include "datadragon/datadragon.h"
#include "util/error.h"
#include "util/told.h"

namespace datadragon {

// The name of the kept list among Ravo's own files.
inline constexpr std::string_view kKeptList = "champions.json";

// Its operations may be called from several threads: one runs at a time.
class ChampionLists {
 public:
  // Where lists come from and go.
  struct Seams {
    // A client of the static-data service, made for each download so that no
    // connection is held between them.
    std::function<std::unique_ptr<DataDragonClient>()> service;
    // The kept list's text, nothing when there is none; and keeping one.
    std::function<util::Result<std::optional<std::string>>()> readKept;
    std::function<util::Result<void>(const std::string&)> keep;
    // A line for the log.
    std::function<void(const std::string&)> log;
  };

  ChampionLists(std::shared_ptr<CatalogueHolder> holder, Seams seams);

  // At start: the list an earlier run kept, if there is one and it is whole,
  // is used until the service is asked; without one, a name typed at the
  // console waits for the first download.
  void Start();

  // When the watcher is built: the list of the newest version, downloaded
  // when the service names a version other than the one held, or the list
  // held (or kept) when the service cannot be reached; given the client's
  // names (`local`), with those. Fails only when there is no list from
  // anywhere: the error says what failed.
  util::Result<std::shared_ptr<const Catalogue>> Refresh(const std::optional<LocalNameMap>& local);

  // A champion number that the list in use lacks (a list kept partial, a
  // champion newer than the list): the newest list is downloaded once more,
  // at most once for each number and version in a run. Returns the list in
  // use afterwards.
  std::shared_ptr<const Catalogue> Lacking(const std::string& key);

 private:
  // The list of the newest version, downloaded even when its version is the
  // one held when `always`; nothing held when the version is the one held.
  struct Downloaded {
    std::shared_ptr<const Catalogue> list;
    std::string failed;  // what failed, when the download did
    util::Error error;
  };
  Downloaded download(bool always, const LocalNameMap& local);
  std::shared_ptr<const Catalogue> keptList();
  void use(std::shared_ptr<const Catalogue> list, const std::string& why);
  void keep(const Catalogue& list);

  std::mutex lock_;
  std::shared_ptr<CatalogueHolder> holder_;
  Seams seams_;
  util::Told told_;                                    // which list is in use, and why
  std::set<std::pair<std::string, Version>> lacking_;  // numbers asked for, by version
};

}  // namespace datadragon
