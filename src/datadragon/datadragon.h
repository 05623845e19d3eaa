// The client of the public static-data service of League of Legends: the
// newest game version and its champion list, mapped by numeric key.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "datadragon/catalogue.h"
#include "datadragon/models/champions.h"
#include "util/error.h"
#include "util/http.h"

namespace datadragon {

inline constexpr std::string_view dataDragonBaseURL = "https://ddragon.leagueoflegends.com/";

// The service's root: dataDragonBaseURL, or RAVO_DATA_DRAGON_URL when that is
// set (a mirror, or a test's server), which must be an https URL ending in "/".
util::Result<std::string> BaseURL();

class DataDragonClient {
 public:
  DataDragonClient(std::unique_ptr<util::http::Client> http, std::string baseURL)
      : http_(std::move(http)), baseURL_(std::move(baseURL)) {}

  // The versions, newest first.
  util::Result<std::vector<Version>> GetVersions();
  util::Result<Version> GetMostRecentVersion();
  util::Result<models::ChampionListUnformatted> GetUnformattedChampionList(const Version& clientVersion);
  util::Result<models::ChampionMap> GetChampionMapByKey(const Version& clientVersion);

 private:
  std::unique_ptr<util::http::Client> http_;
  std::string baseURL_;
};

// The largest answer of the static-data service read (the champion list is
// about 300 kB), and so the largest kept list read.
inline constexpr size_t kMaxListBytes = size_t{16} << 20;

// The options of the static-data connection: the platform's certificate
// checks, 10 s to connect and 60 s for a whole download.
util::http::Options DataDragonOptions();

std::unique_ptr<DataDragonClient> NewDataDragonClient(std::string baseURL);

// The champions of a list document, by numeric key.
util::Result<models::ChampionMap> ChampionMapOf(const models::ChampionListUnformatted& list);

// The champion list as Ravo keeps it between runs, so that an outage of the
// service costs nothing: its game version, its champions by key and the
// client's names for them.
util::Result<std::string> EncodeKeptList(const Catalogue& catalogue);
util::Result<std::shared_ptr<const Catalogue>> DecodeKeptList(std::string_view text);

// Reads one champion of the list leniently: members that do not fit their
// declared type are skipped, the others (Key and Name among them) are filled;
// a value that is no object gives a champion with nothing filled.
util::Result<models::Champion> BuildChampion(const models::RawChampion& raw);

}  // namespace datadragon
