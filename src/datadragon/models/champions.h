// The champion records of the static-data service's champion list.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

namespace datadragon::models {

struct ChampionInfo {
  int64_t Attack = 0;
  int64_t Defense = 0;
  int64_t Magic = 0;
  int64_t Difficulty = 0;
  static const json::Fields<ChampionInfo>& JsonFields();
};

struct ChampionImage {
  std::string Full;
  std::string Sprite;
  std::string Group;
  int64_t X = 0;
  int64_t Y = 0;
  int64_t W = 0;
  int64_t H = 0;
  static const json::Fields<ChampionImage>& JsonFields();
};

struct ChampionStats {
  int64_t Hp = 0;
  int64_t Hpperlevel = 0;
  int64_t Mp = 0;
  int64_t Mpperlevel = 0;
  int64_t Movespeed = 0;
  int64_t Armor = 0;
  double Armorperlevel = 0;
  int64_t Spellblock = 0;
  double Spellblockperlevel = 0;
  int64_t Attackrange = 0;
  int64_t Hpregen = 0;
  int64_t Hpregenperlevel = 0;
  int64_t Mpregen = 0;
  int64_t Mpregenperlevel = 0;
  int64_t Crit = 0;
  int64_t Critperlevel = 0;
  int64_t Attackdamage = 0;
  int64_t Attackdamageperlevel = 0;
  double Attackspeedperlevel = 0;
  double Attackspeed = 0;
  static const json::Fields<ChampionStats>& JsonFields();
};

// One champion. The program uses Key (the numeric key, as text) and Name (the
// name that names its settings file).
struct Champion {
  std::string Version;
  std::string Id;
  std::string Key;
  std::string Name;
  std::string Title;
  std::string Blurb;
  ChampionInfo Info;
  ChampionImage Image;
  std::vector<std::string> Tags;
  std::string Partype;
  ChampionStats Stats;
  static const json::Fields<Champion>& JsonFields();
};

// A champion as it stands in the list document: its JSON text (any value),
// read into a Champion once, by BuildChampion.
struct RawChampion {
  std::string text;
  util::Result<void> UnmarshalJSON(std::string_view raw) {
    text.assign(raw);
    return {};
  }
  util::Result<std::string> MarshalJSON() const { return text; }
};

// The champion list document, its champions held as they stand.
struct ChampionListUnformatted {
  std::string Type;
  std::string Format;
  std::string Version;
  std::map<std::string, RawChampion> Data;
  static const json::Fields<ChampionListUnformatted>& JsonFields();
};

// Numeric champion key as text to champion.
using ChampionMap = std::map<std::string, Champion>;

}  // namespace datadragon::models
