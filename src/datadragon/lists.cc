/*
 * Chooses the champion list in use and puts it in the shared CatalogueHolder, taking it from the
 * static-data service, from the list already held or from the one kept on disk. Start, Refresh and
 * Lacking each hold lock_ for their whole run, downloads included; the private helpers expect it
 * to be held and must not take it, as the mutex is not recursive. download saves a new list but
 * does not put it in use: its callers do that through use.
 */
#include "datadragon/lists.h"

#include "util/format.h"

namespace datadragon {

ChampionLists::ChampionLists(std::shared_ptr<CatalogueHolder> holder, Seams seams)
    : holder_(std::move(holder)), seams_(std::move(seams)) {}

void ChampionLists::use(std::shared_ptr<const Catalogue> list, const std::string& why) {
  if (told_.First("in use", util::Format("%s: %s", list->version(), why))) {
    seams_.log(util::Format("champion list %s in use: %s", list->version(), why));
  }
  // Objects are compared, not versions: a list rebuilt with new local names has the same version
  // and must still reach the holder. The left-out names are logged before the list is moved away.
  if (list != holder_->Get()) {
    for (const std::string& leftOut : list->leftOut()) {
      if (told_.First(leftOut)) seams_.log(leftOut);
    }
    holder_->Set(std::move(list));
  }
}

// A failure is only logged, because the list still serves this run.
void ChampionLists::keep(const Catalogue& list) {
  if (auto text = EncodeKeptList(list); !text) {
    seams_.log(text.error().text);
  } else if (auto kept = seams_.keep(*text); !kept) {
    seams_.log("unable to keep the champion list for the next run: " + kept.error().text);
  }
}

std::shared_ptr<const Catalogue> ChampionLists::keptList() {
  auto text = seams_.readKept();
  // Two levels are tested: a failed read is logged, while a read that finds no kept list is an
  // ordinary case and stays silent.
  if (!text || !*text) {
    if (!text) seams_.log("unable to read the kept champion list: " + text.error().text);
    return nullptr;
  }
  // Read as a download is: the same bounds, names and checks.
  auto kept = DecodeKeptList(**text);
  if (!kept) {
    seams_.log(kept.error().text);
    return nullptr;
  }
  return *kept;
}

void ChampionLists::Start() {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto kept = keptList()) {
    use(kept, "kept from an earlier run, until the static-data service is asked");
  } else {
    // Refresh ends this state when no list can be had from anywhere.
    holder_->SetLoading(true);
  }
}

ChampionLists::Downloaded ChampionLists::download(bool always, const LocalNameMap& local) {
  std::shared_ptr<const Catalogue> held = holder_->Get();
  std::unique_ptr<DataDragonClient> service = seams_.service();
  auto version = service->GetMostRecentVersion();
  if (!version) return {nullptr, "unable to get most recent datadragon version", version.error()};
  // The empty result, with neither a list nor a failure, means that the held list is already the
  // newest. It is given only when a list is held, and Refresh counts on that.
  if (!always && held && held->version() == *version) return {};
  auto list = service->GetUnformattedChampionList(*version);
  if (!list) return {nullptr, "unable to get champion map by key", list.error()};
  auto champions = ChampionMapOf(*list);
  if (!champions) return {nullptr, "unable to get champion map by key", champions.error()};
  auto catalogue = std::make_shared<const Catalogue>(*version, std::move(*champions), local);
  keep(*catalogue);
  return {catalogue, {}, {}};
}

util::Result<std::shared_ptr<const Catalogue>> ChampionLists::Refresh(const std::optional<LocalNameMap>& local) {
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<const Catalogue> held = holder_->Get();
  // A list with the client's names of now, when they are new.
  auto withLocal = [&](std::shared_ptr<const Catalogue> list, const std::string& why) {
    // Unchanged names cause neither a rebuild nor another write of the kept file.
    if (local && !list->HasLocal(*local)) {
      list = std::make_shared<const Catalogue>(list->version(), list->champions(), *local);
      keep(*list);
    }
    use(list, why);
    return list;
  };
  // Without names from the client, a new version takes over those of the held list, so they
  // survive the update.
  Downloaded downloaded = download(false, local ? *local : held ? held->local() : LocalNameMap());
  if (downloaded.list) {
    use(downloaded.list, "downloaded, the newest");
    return downloaded.list;
  }
  if (downloaded.failed.empty()) return withLocal(held, "the newest");
  std::string because = util::Format("%s (%s)", downloaded.failed, downloaded.error.text);
  if (held) return withLocal(held, because + ", so the list held stays in use");
  if (auto kept = keptList()) return withLocal(kept, because + ", so the list kept from an earlier run is used");
  holder_->SetLoading(false);
  util::Error error = downloaded.error;
  // Only the text gets the prefix, as in "unable to get most recent datadragon version: No
  // versions found"; the plain sentence for the player stays as it was.
  error.text = util::Format("%s: %s", downloaded.failed, downloaded.error.text);
  return std::unexpected(std::move(error));
}

std::shared_ptr<const Catalogue> ChampionLists::Lacking(const std::string& key) {
  std::lock_guard<std::mutex> guard(lock_);
  std::shared_ptr<const Catalogue> held = holder_->Get();
  // The pair is recorded before the download, so a failed attempt is not repeated either. Once a
  // list of another version is in use, the same number may be asked for again.
  if (!lacking_.emplace(key, held ? held->version() : Version()).second) return held;
  seams_.log(util::Format("champion number %s is not in the champion list %s: asking the static-data service for "
                          "the newest list",
                          key, held ? held->version() : "(none)"));
  // Downloads even when the version is unchanged, since the held list of that version may be
  // incomplete.
  Downloaded downloaded = download(true, held ? held->local() : LocalNameMap());
  if (!downloaded.list) {
    seams_.log(util::Format("%s: %s", downloaded.failed, downloaded.error.text));
    return held;
  }
  use(downloaded.list, "downloaded again, for champion number " + key);
  return downloaded.list;
}

}  // namespace datadragon
