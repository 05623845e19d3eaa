/*
 * Downloads the game's version list and champion list over HTTP, turns them into champions mapped
 * by key, and writes and reads the text form in which a list is kept between runs.
 * GetChampionMapByKey fetches the raw document, and ChampionMapOf then passes its entries through
 * BuildChampion one by one. Failures come back as util::Result errors with a detailed text, and
 * those of the two requests also carry a plain sentence for the player.
 */
#include "datadragon/datadragon.h"

#include "util/env.h"
#include "util/format.h"

namespace datadragon {

util::Result<std::string> BaseURL() {
  std::optional<std::string> url = util::GetEnv("RAVO_DATA_DRAGON_URL");
  if (!url) return std::string(dataDragonBaseURL);
  if (!url->starts_with("https://") || url->size() <= 8 || !url->ends_with("/")) {
    return util::Fail(util::Format("RAVO_DATA_DRAGON_URL must be an https URL ending in \"/\", not \"%s\"", *url));
  }
  return *url;
}

util::http::Options DataDragonOptions() {
  util::http::Options options;
  options.verifyPeer = true;
  options.caFile = util::GetEnv("SSL_CERT_FILE");
  options.followRedirects = true;
  options.connectTimeout = std::chrono::seconds(10);
  options.totalTimeout = std::chrono::seconds(60);
  options.maxBodyBytes = kMaxListBytes;
  return options;
}

namespace {

// A failure with the player's words for it: the service out of reach, or an
// answer that is no list.
std::unexpected<util::Error> unreachable(std::unexpected<util::Error> failed) {
  // Only the player's sentence is set: the error's text keeps the technical detail for the log.
  failed.error().plain = "the static-data service could not be reached";
  return failed;
}
std::unexpected<util::Error> unreadable(std::unexpected<util::Error> failed) {
  failed.error().plain = "the static-data service's answer could not be read";
  return failed;
}

}  // namespace

std::unique_ptr<DataDragonClient> NewDataDragonClient(std::string baseURL) {
  return std::make_unique<DataDragonClient>(util::http::NewClient(DataDragonOptions()), std::move(baseURL));
}

util::Result<std::vector<Version>> DataDragonClient::GetVersions() {
  auto response = http_->Do({"GET", baseURL_ + "api/versions.json", {}, std::nullopt, std::nullopt});
  if (!response) return unreachable(util::Wrap("Unable to get version list from DataDragon: %s", response.error()));
  std::vector<Version> versions;
  if (auto decoded = json::DecodeFirst(response->body, versions); !decoded) {
    return unreadable(util::Wrap("Unable to decode versions from DataDragon response: %s", decoded.error()));
  }
  // An empty list or a JSON null decodes without an error, so it is refused here.
  // GetMostRecentVersion relies on this when it takes the first element unchecked.
  if (versions.empty()) return unreadable(util::Fail("No versions found"));
  return versions;
}

util::Result<Version> DataDragonClient::GetMostRecentVersion() {
  RAVO_TRY_ASSIGN(std::vector<Version> versions, GetVersions());
  return versions.front();
}

util::Result<models::ChampionListUnformatted> DataDragonClient::GetUnformattedChampionList(
    const Version& clientVersion) {
  std::string url = baseURL_ + util::Format("cdn/%s/data/en_US/champion.json", clientVersion);
  auto response = http_->Do({"GET", url, {}, std::nullopt, std::nullopt});
  if (!response) return unreachable(util::Wrap("Unable to get champion list from DataDragon: %s", response.error()));
  models::ChampionListUnformatted list;
  if (auto decoded = json::DecodeFirst(response->body, list); !decoded) {
    return unreadable(util::Wrap("Unable to parse champion list from GetChampionList response: %s", decoded.error()));
  }
  return list;
}

util::Result<models::ChampionMap> DataDragonClient::GetChampionMapByKey(const Version& clientVersion) {
  RAVO_TRY_ASSIGN(models::ChampionListUnformatted list, GetUnformattedChampionList(clientVersion));
  return ChampionMapOf(list);
}

namespace {

// The kept list's file form.
struct KeptListRecord {
  // These JSON names are the format of files already on disk: renaming "version" or "champions"
  // would make DecodeKeptList refuse the lists that earlier runs kept.
  std::string Version;
  models::ChampionMap Champions;
  LocalNameMap Local;
  static const json::Fields<KeptListRecord>& JsonFields() {
    static const json::Fields<KeptListRecord> fields{json::Field<&KeptListRecord::Version>("version"),
                                                     json::Field<&KeptListRecord::Champions>("champions"),
                                                     json::Field<&KeptListRecord::Local>("local")};
    return fields;
  }
};

}  // namespace

util::Result<std::string> EncodeKeptList(const Catalogue& catalogue) {
  KeptListRecord record{catalogue.version(), catalogue.champions(), catalogue.local()};
  auto text = json::Encode(record);
  if (!text) return util::Wrap("unable to write the champion list: %s", text.error());
  return text;
}

util::Result<std::shared_ptr<const Catalogue>> DecodeKeptList(std::string_view text) {
  KeptListRecord record;
  if (auto decoded = json::DecodeWhole(text, record); !decoded) {
    return util::Wrap("unable to read the kept champion list: %s", decoded.error());
  }
  // Text can be valid JSON and still hold nothing useful, such as an empty object. Refusing it
  // here lets the caller go on as if no list had been kept.
  if (record.Version.empty() || record.Champions.empty()) {
    return util::Fail("unable to read the kept champion list: it holds no version or no champion");
  }
  return std::make_shared<const Catalogue>(std::move(record.Version), std::move(record.Champions),
                                           std::move(record.Local));
}

util::Result<models::ChampionMap> ChampionMapOf(const models::ChampionListUnformatted& list) {
  models::ChampionMap champions;
  // The document maps ids such as "Aatrox" to champions, while the result is mapped by the Key
  // inside each one, here "266". If two entries had the same Key, the later one would replace the
  // earlier.
  for (const auto& [id, value] : list.Data) {
    RAVO_TRY_ASSIGN(models::Champion champion, BuildChampion(value));
    // The key is copied first because the champion that holds it is moved away in the same call.
    std::string key = champion.Key;
    champions.insert_or_assign(std::move(key), std::move(champion));
  }
  return champions;
}

util::Result<models::Champion> BuildChampion(const models::RawChampion& raw) {
  models::Champion champion;
  // The list holds members of other types than their fields' (fractional
  // regeneration rates): they are skipped and the rest is read.
  if (auto decoded = json::DecodeLenient(raw.text, champion); !decoded) {
    return util::Wrap("Unable to format champion into champion object: %s", decoded.error());
  }
  return champion;
}

}  // namespace datadragon
